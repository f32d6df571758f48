#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkReply;

// A request for one of the maker's pages: User-Agent "Mozilla/4.0", given up when nothing
// arrives for 3 s. Qt's time-out counts the connecting too, so an unreachable host costs 3 s.
// Redirects are followed to http or https, never from https to http.
QNetworkRequest pageRequest(const QUrl &url);

// A request of a download: Accept "*/*", the downloads' User-Agent, and redirects left to the
// caller, which follows them itself (Qt 6.4 following them on its own may send a request twice,
// and mistakes a redirected HEAD for a request with a body). A download that stalls for a minute
// is given up, so that a dead transfer cannot hold the one download the server runs at a time.
QNetworkRequest downloadRequest(const QUrl &url);

// An address as log lines show it: without the password of a login in it.
QString loggableAddress(const QString &address);

// How many redirects in a row a download follows.
inline constexpr int MaxRedirects = 50;

// The address a finished reply of a downloadRequest redirects to; empty when it does not.
QUrl redirectTarget(const QNetworkReply *reply);

// Whether an address may be asked at all: http or https, with a host.
bool isWebAddress(const QUrl &url);
// Why an address that is no web address is not asked.
QString notWebAddress(const QString &address);
// Why a redirect is not followed, if it is not: it must lead to a web address, and never from
// https to plain http.
std::optional<QString> refusedRedirect(const QUrl &from, const QUrl &to);

// Bounds one reply: the connecting (until the request is sent), the whole exchange, and the size
// of the body. A reply past a bound is aborted, so that no answer can grow the server's memory or
// disk without end or hold the update tick forever; errorString() then says which bound.
class ReplyGuard final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReplyGuard)

public:
    struct Bounds
    {
        std::chrono::milliseconds connect;
        std::chrono::milliseconds whole;
        qint64 maxBytes;
    };
    // The maker's pages: the version page, the catalogue and the cloud-drive index.
    static constexpr Bounds PageBounds{std::chrono::milliseconds(3000),
                                       std::chrono::milliseconds(15000), 1024 * 1024};
    static constexpr std::chrono::milliseconds ConnectLimit{3000};
    static constexpr std::chrono::milliseconds DownloadLimit{15 * 60 * 1000};

    ReplyGuard(QNetworkReply *reply, Bounds bounds);

    // Whether the reply failed or was given up here, also when it was complete by then.
    bool failed() const;
    // The reply's error text; a reply given up here says why.
    QString errorString() const;

private:
    void giveUp(const QString &why);

    QNetworkReply *m_reply;
    QString m_gaveUp;
};
