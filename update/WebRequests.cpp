#include "update/WebRequests.h"

#include <QNetworkReply>
#include <QTimer>

using namespace Qt::StringLiterals;

QNetworkRequest pageRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, u"Mozilla/4.0"_s);
    request.setTransferTimeout(3000);
    return request;
}

QNetworkRequest downloadRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "*/*");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      u"Mozilla/5.0 (compatible; MSIE 7.0; Windows NT 5.1)"_s);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(60 * 1000);
    return request;
}

QUrl redirectTarget(const QNetworkReply *reply)
{
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (reply->error() != QNetworkReply::NoError || !target.isValid())
        return {};
    return reply->url().resolved(target);
}

ConnectTimeout::ConnectTimeout(QNetworkReply *reply)
    : QObject(reply)
    , m_reply(reply)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] {
        m_expired = true;
        m_reply->abort();
    });
    connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
    timer->start(Limit);
}

QString ConnectTimeout::errorString() const
{
    if (m_expired)
        return u"Connecting to %1 timed out after %2 ms"_s.arg(m_reply->url().host())
            .arg(Limit.count());
    return m_reply->errorString();
}

QString loggableAddress(const QString &address)
{
    return QUrl(address).toString(QUrl::RemovePassword);
}
