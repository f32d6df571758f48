#include "update/WebRequests.h"

#include <QNetworkReply>
#include <QTimer>

using namespace Qt::StringLiterals;

QNetworkRequest pageRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, u"Mozilla/4.0"_s);
    request.setTransferTimeout(3000);
    // Qt's own policy: http to http or https, https to https only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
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

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

QString notWebAddress(const QString &address)
{
    return u"%1 is not an http or https address"_s.arg(loggableAddress(address));
}

std::optional<QString> refusedRedirect(const QUrl &from, const QUrl &to)
{
    if (isWebAddress(to)
        && !(from.scheme().toLower() == u"https"_s && to.scheme().toLower() == u"http"_s))
        return std::nullopt;
    return u"The redirect from %1 to %2 is refused: only http and https, never from https to "
           u"http"_s.arg(loggableAddress(from.toString()), loggableAddress(to.toString()));
}

ReplyGuard::ReplyGuard(QNetworkReply *reply, Bounds bounds)
    : QObject(reply)
    , m_reply(reply)
{
    auto *connecting = new QTimer(this);
    connecting->setSingleShot(true);
    connect(connecting, &QTimer::timeout, this, [this, bounds] {
        giveUp(u"Connecting to %1 timed out after %2 ms"_s.arg(m_reply->url().host())
                   .arg(bounds.connect.count()));
    });
    connect(reply, &QNetworkReply::requestSent, connecting, &QTimer::stop);
    connect(reply, &QNetworkReply::finished, connecting, &QTimer::stop);
    connecting->start(bounds.connect);

    auto *whole = new QTimer(this);
    whole->setSingleShot(true);
    connect(whole, &QTimer::timeout, this, [this, bounds] {
        giveUp(u"%1 did not answer in full within %2 s"_s.arg(m_reply->url().host())
                   .arg(bounds.whole.count() / 1000));
    });
    connect(reply, &QNetworkReply::finished, whole, &QTimer::stop);
    whole->start(bounds.whole);

    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, bounds](qint64 received, qint64 total) {
                if (received > bounds.maxBytes || total > bounds.maxBytes)
                    giveUp(u"The answer of %1 is larger than %2 bytes"_s.arg(m_reply->url().host())
                               .arg(bounds.maxBytes));
            });
}

void ReplyGuard::giveUp(const QString &why)
{
    if (!m_gaveUp.isEmpty())
        return;
    m_gaveUp = why;
    // A small answer may be complete before its size is seen: it is refused all the same.
    if (!m_reply->isFinished())
        m_reply->abort();
}

bool ReplyGuard::failed() const
{
    return !m_gaveUp.isEmpty() || m_reply->error() != QNetworkReply::NoError;
}

QString ReplyGuard::errorString() const
{
    return m_gaveUp.isEmpty() ? m_reply->errorString() : m_gaveUp;
}

QString loggableAddress(const QString &address)
{
    return QUrl(address).toString(QUrl::RemovePassword);
}
