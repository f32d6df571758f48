#pragma once

#include "common/AtomicFile.h"

#include <QObject>
#include <QUrl>

class ReplyGuard;
class QNetworkAccessManager;
class QNetworkReply;

// One GET of an address into a file, made as downloads are (downloadRequest, each redirect
// followed, ReplyGuard's bounds). The destination is removed first; the body goes into a
// temporary file beside it, which takes its place only once the whole body has arrived, so a
// failed download leaves no file and a package is never half-written. Only http and https are
// asked, a redirect from https to http is refused, and a download starts only while the disk
// has room for `maxBytes` and a margin, so that it can never fill the disk that holds List.ini.
class FileDownload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileDownload)

public:
    // Starts at once; reports through finished() and then deletes itself.
    static constexpr qint64 DefaultMaxBytes = 256LL * 1024 * 1024;
    // Free space kept for the store's files beside a download of the largest size.
    static constexpr qint64 FreeSpaceMargin = 64LL * 1024 * 1024;

    FileDownload(QNetworkAccessManager &manager, const QUrl &url, const QString &destPath,
                 qint64 maxBytes = DefaultMaxBytes, QObject *parent = nullptr);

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
    ReplyGuard *m_guard = nullptr;
    qint64 m_maxBytes;
    int m_redirectsLeft;
    QString m_writeError;
};
