#pragma once

#include "service/LastMinuteCount.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <optional>

class Liveness;
class TickSource;

// What the key service is doing, for the console to show: whether each endpoint listens or why
// not, how many clients are watched, how busy the last minute was, and the last request. The
// service notes, the console reads, both on the main thread. Noting a request costs the same at
// any rate and touches no file and no log: it sits on the request path.
class ServiceStatus final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceStatus)

public:
    // The three transports, in the order the service opens them.
    enum class Endpoint { Multicast, Udp, WebSocket };

    struct EndpointState
    {
        Endpoint endpoint;
        quint16 port;
        bool listening = false;
        // Why it does not listen: the failure of its last opening. Empty while it listens, before
        // it is first opened and once it is stopped.
        QString error;
        quint64 failures = 0; // openings that failed since the start
    };

    struct Request
    {
        // When it was handled, in UTC: the local time zone would cost the request path a look at
        // the zone file. Shown with toLocalTime().
        QDateTime time;
        QString ip;
        QString command;
        QString game; // empty for commands without one
        // What became of it, for the log: "Diablo2 ack", "Steam none", "released".
        QString outcome;
        // From its arrival at the receive queue to its replies sent (or its change kept).
        std::chrono::nanoseconds duration{0};
    };

    ServiceStatus(const Liveness &liveness, const TickSource &clock, QObject *parent = nullptr);

    // As scripts read it: "multicast", "udp" or "websocket".
    static QString endpointName(Endpoint endpoint);

    // Always three, in the order of Endpoint.
    QList<EndpointState> endpoints() const;
    std::optional<Request> lastRequest() const;
    // Requests handled in the last 60 s, to the second; heartbeats are none.
    int requestsInLastMinute() const;
    // Clients that said "alive" and have not yet been found silent.
    int clientsAlive() const;

    void noteListening(Endpoint endpoint);
    void noteFailed(Endpoint endpoint, const QString &error);
    void noteStopped(Endpoint endpoint);
    void noteRequest(const Request &request);

private:
    EndpointState &state(Endpoint endpoint);

    const Liveness &m_liveness;
    std::array<EndpointState, 3> m_endpoints;
    std::optional<Request> m_lastRequest;
    LastMinuteCount m_requests;
};
