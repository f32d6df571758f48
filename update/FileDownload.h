#pragma once

#include "common/AtomicFile.h"

#include <QObject>
#include <QUrl>

class ConnectTimeout;
class QNetworkAccessManager;
class QNetworkReply;

// One GET of an address into a file, made as downloads are (downloadRequest, each redirect
// followed, connect time-out). The destination is removed first; the body goes into a temporary
// file beside it, which takes its place only once the whole body has arrived, so a failed
// download leaves no file and a package is never half-written.
class FileDownload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileDownload)

public:
    // Starts at once; reports through finished() and then deletes itself.
    FileDownload(QNetworkAccessManager &manager, const QUrl &url, const QString &destPath,
                 QObject *parent = nullptr);

Q_SIGNALS:
    // Once: an empty text when the file is written, else why it is not.
    void finished(const QString &error);

private:
    void get(const QUrl &url);
    void writeArrived();
    void done();
    void fail(const QString &error);

    QNetworkAccessManager &m_manager;
    AtomicFile m_file;
    QNetworkReply *m_reply = nullptr;
    ConnectTimeout *m_timeout = nullptr;
    int m_redirectsLeft;
    QString m_writeError;
};
