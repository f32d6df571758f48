#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QUrl>

#include <chrono>

class QNetworkReply;

// A request for one of the maker's pages: User-Agent "Mozilla/4.0", given up when nothing
// arrives for 3 s. Qt's time-out counts the connecting too, so an unreachable host costs 3 s.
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

// Gives up a reply whose request is not sent within the time: a connect time-out that leaves a
// slow transfer alone once it runs.
class ConnectTimeout final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectTimeout)

public:
    static constexpr std::chrono::milliseconds Limit{3000};

    explicit ConnectTimeout(QNetworkReply *reply);

    // The reply's error text; a reply given up here says so.
    QString errorString() const;

private:
    QNetworkReply *m_reply;
    bool m_expired = false;
};
