#include "update/FileDownload.h"

#include "update/WebRequests.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

using namespace Qt::StringLiterals;

FileDownload::FileDownload(QNetworkAccessManager &manager, const QUrl &url, const QString &destPath,
                           QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_file(destPath)
    , m_redirectsLeft(MaxRedirects)
{
    if (QFile::exists(destPath) && !QFile::remove(destPath)) {
        fail(u"Cannot delete %1"_s.arg(destPath));
        return;
    }
    if (!m_file.open(QIODevice::WriteOnly)) {
        fail(u"Cannot write %1: %2"_s.arg(destPath, m_file.errorString()));
        return;
    }
    get(url);
}

void FileDownload::get(const QUrl &url)
{
    m_reply = m_manager.get(downloadRequest(url));
    m_reply->setParent(this);
    m_timeout = new ConnectTimeout(m_reply);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownload::writeArrived);
    connect(m_reply, &QNetworkReply::finished, this, &FileDownload::done);
}

void FileDownload::writeArrived()
{
    const QByteArray part = m_reply->readAll();
    // A redirect's own body is no part of the file.
    if (!redirectTarget(m_reply).isEmpty())
        return;
    if (m_file.write(part) != part.size()) {
        m_writeError = u"Cannot write %1: %2"_s.arg(m_file.fileName(), m_file.errorString());
        m_reply->abort();
    }
}

void FileDownload::done()
{
    writeArrived();
    m_reply->deleteLater();
    if (const QUrl target = redirectTarget(m_reply); !target.isEmpty()) {
        if (m_redirectsLeft-- > 0)
            get(target);
        else
            fail(u"More than %1 redirects in a row at %2"_s.arg(MaxRedirects)
                     .arg(m_reply->url().toDisplayString()));
    } else if (!m_writeError.isEmpty()) {
        fail(m_writeError);
    } else if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_timeout->errorString());
    } else if (!m_file.commit()) {
        fail(u"Cannot write %1: %2"_s.arg(m_file.fileName(), m_file.errorString()));
    } else {
        Q_EMIT finished({});
        deleteLater();
    }
}

void FileDownload::fail(const QString &error)
{
    m_file.cancelWriting();
    // Reported from the event loop, so that also a failure found in the constructor reaches the
    // caller's connection.
    QTimer::singleShot(0, this, [this, error] {
        Q_EMIT finished(error);
        deleteLater();
    });
}
