#include "update/TGDriveDownloadThread.h"

#include "common/Log.h"
#include "common/TickSource.h"
#include "update/FileDownload.h"
#include "update/WebRequests.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

using namespace Qt::StringLiterals;

TGDriveDownloadThread::TGDriveDownloadThread(QNetworkAccessManager &manager, Properties properties,
                                             QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_properties(std::move(properties))
{}

void TGDriveDownloadThread::Execute()
{
    m_startTick = TickSource::system().ticks();
    DebugLog(u"DownLoad Start : %1"_s.arg(m_startTick));
    const QUrl address(m_properties.sourceUrl);
    // Only a web address is asked at all: the GET refuses any other, as it fails any download.
    if (isWebAddress(address))
        head(address, MaxRedirects);
    else
        get();
}

// Where the address finally leads is learned with HEAD requests first, each redirect followed
// and kept. Whatever goes wrong with them, the GET still tries the last address learned, or the
// one given.
void TGDriveDownloadThread::head(const QUrl &address, int redirectsLeft)
{
    QNetworkReply *reply = m_manager.head(downloadRequest(address));
    reply->setParent(this);
    new ReplyGuard(reply, ReplyGuard::PageBounds);
    connect(reply, &QNetworkReply::finished, this, [this, reply, redirectsLeft] {
        reply->deleteLater();
        const QUrl target = redirectTarget(reply);
        const std::optional<QString> refusal =
            target.isEmpty() ? std::nullopt : refusedRedirect(reply->url(), target);
        if (refusal) {
            // Failed as the GET would fail: without a file, old or new.
            QFile::remove(m_properties.destPath);
            report(*refusal);
            return;
        }
        if (!target.isEmpty() && redirectsLeft > 0) {
            m_redirectUrl = target;
            head(target, redirectsLeft - 1);
            return;
        }
        // A moment's pause between the two requests, as the download always had.
        QTimer::singleShot(1, this, &TGDriveDownloadThread::get);
    });
}

void TGDriveDownloadThread::get()
{
    const QUrl address = m_redirectUrl.isEmpty() ? QUrl(m_properties.sourceUrl) : m_redirectUrl;
    auto *download =
        new FileDownload(m_manager, address, m_properties.destPath, m_properties.maxBytes, this);
    connect(download, &FileDownload::finished, this, &TGDriveDownloadThread::report);
}

void TGDriveDownloadThread::report(const QString &error)
{
    DebugLog(u"DownLoad Stop : %1"_s.arg(TickSource::system().ticks() - m_startTick));
    Q_EMIT finished(m_properties.destPath, error);
    deleteLater();
}
