/*
 * Streams a web reply into an AtomicFile and reports the outcome. The constructor makes its checks
 * and calls get(); writeArrived() stores data as it comes, and done() then follows a redirect with
 * another get(), commits the file or calls fail(). m_reply and m_guard belong to the current
 * request, while the redirect count and the write error last for the whole download.
 */
#include "update/FileDownload.h"

#include "common/Errors.h"
#include "update/WebRequests.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStorageInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

FileDownload::FileDownload(QNetworkAccessManager &manager, const QUrl &url, const QString &destPath,
                           qint64 maxBytes, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_file(destPath)
    , m_maxBytes(maxBytes)
    , m_redirectsLeft(MaxRedirects)
{
    // Done before the other checks, so that their failures leave no old file behind either.
    if (QFile::exists(destPath) && !QFile::remove(destPath)) {
        fail(u"Cannot delete %1"_s.arg(destPath));
        return;
    }
    if (!isWebAddress(url)) {
        fail(notWebAddress(url.toString()));
        return;
    }
    const QStorageInfo disk(QFileInfo(destPath).absolutePath());
    constexpr qint64 MiB = 1024 * 1024;
    // With the default limit this asks for 256 + 64 = 320 MiB. An invalid volume reports -1 bytes
    // and is refused too.
    if (disk.bytesAvailable() < maxBytes + FreeSpaceMargin) {
        fail(u"Only %1 MiB are free on the disk of %2; a download needs %3 MiB"_s
                 .arg(disk.bytesAvailable() / MiB)
                 .arg(QFileInfo(destPath).absolutePath())
                 .arg((maxBytes + FreeSpaceMargin) / MiB));
        return;
    }
    try {
        m_file.open();
    } catch (const FileError &error) {
        fail(error.message());
        return;
    }
    get(url);
}

void FileDownload::get(const QUrl &url)
{
    m_reply = m_manager.get(downloadRequest(url));
    m_reply->setParent(this);
    m_guard =
        new ReplyGuard(m_reply, {ReplyGuard::ConnectLimit, ReplyGuard::DownloadLimit, m_maxBytes});
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownload::writeArrived);
    connect(m_reply, &QNetworkReply::finished, this, &FileDownload::done);
}

void FileDownload::writeArrived()
{
    const QByteArray part = m_reply->readAll();
    // A redirect's own body is no part of the file, and nothing more is written after a failure.
    if (!redirectTarget(m_reply).isEmpty() || !m_writeError.isEmpty())
        return;
    try {
        m_file.write(part);
    } catch (const FileError &error) {
        // Must be set before abort(), which emits finished() and so leads through done() back into
        // writeArrived(); the text stops further writing there.
        m_writeError = error.message();
        m_reply->abort();
    }
}

void FileDownload::done()
{
    // Takes whatever is still buffered, so that the commit below does not miss the last bytes.
    writeArrived();
    m_reply->deleteLater();
    if (const QUrl target = redirectTarget(m_reply); !target.isEmpty()) {
        if (const std::optional<QString> refusal = refusedRedirect(m_reply->url(), target))
            fail(*refusal);
        else if (m_redirectsLeft-- > 0)
            get(target);
        else
            fail(u"More than %1 redirects in a row at %2"_s.arg(MaxRedirects)
                     .arg(m_reply->url().toDisplayString()));
    } else if (!m_writeError.isEmpty()) {
        // Comes before the guard's verdict because the write error is what caused the abort.
        fail(m_writeError);
    } else if (m_guard->failed()) {
        fail(m_guard->errorString());
    } else {
        try {
            m_file.commit();
        } catch (const FileError &error) {
            fail(error.message());
            return;
        }
        Q_EMIT finished({});
        deleteLater();
    }
}

void FileDownload::fail(const QString &error)
{
    m_file.cancel();
    // Reported from the event loop, so that also a failure found in the constructor reaches the
    // caller's connection.
    QTimer::singleShot(0, this, [this, error] {
        Q_EMIT finished(error);
        deleteLater();
    });
}
