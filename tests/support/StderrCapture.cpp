/*
 * Points standard error at a temporary file for the object's lifetime and reads that file through
 * a separate handle, leaving the write position alone.
 */
#include "StderrCapture.h"

#include "common/Log.h"

#include <cstdio>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    if (!m_file.open())
        qFatal("StderrCapture: cannot create a temporary file");
    // Earlier output must leave first, or it would land in the capture.
    flushLog();
    std::fflush(stderr);
    m_savedStderr = ::dup(STDERR_FILENO);
    ::dup2(m_file.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    flushLog();
    std::fflush(stderr);
    ::dup2(m_savedStderr, STDERR_FILENO);
    ::close(m_savedStderr);
}

QStringList StderrCapture::lines()
{
    flushLog();
    return linesWritten();
}

QStringList StderrCapture::linesWritten()
{
    std::fflush(stderr);
    QFile reader(m_file.fileName());
    if (!reader.open(QIODevice::ReadOnly))
        return {};
    QStringList result = QString::fromUtf8(reader.readAll()).split(u'\n');
    // "a\n" splits into "a" and an empty piece, dropped here.
    if (!result.isEmpty() && result.back().isEmpty())
        result.removeLast();
    return result;
}
