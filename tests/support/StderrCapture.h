#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryFile>

// Collects what the process writes on standard error (the debug log) while it lives.
class StderrCapture final
{
public:
    StderrCapture();
    ~StderrCapture();
    Q_DISABLE_COPY_MOVE(StderrCapture)

    // Everything written since the capture began, as text lines.
    QStringList lines();
    // What has reached standard error so far, without writing out what the log still gathers.
    QStringList linesWritten();

private:
    QTemporaryFile m_file;
    int m_savedStderr = -1;
};
