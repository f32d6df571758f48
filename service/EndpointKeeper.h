#pragma once

#include "common/Backoff.h"
#include "service/ServiceStatus.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Keeps one endpoint open. An opening that fails (no interface yet, no route, the port taken) is
// noted in the status and tried again after a back-off, 1 s doubling to 30 s, until it works: a
// server started before the network must come up with it, not sit there serving nothing. The log
// gets the first failure of an episode and the recovery, not every try.
class EndpointKeeper final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EndpointKeeper)

public:
    static constexpr Backoff::Duration FirstRetry{1000};
    static constexpr Backoff::Duration LongestRetry{30000};

    struct Actions
    {
        // Opens the endpoint, closing what an earlier try left open first; throws Error.
        std::function<void()> open;
        // Fits the open endpoint to changed interfaces; throws Error. May be empty.
        std::function<void()> refit;
        std::function<void()> close;
    };

    EndpointKeeper(ServiceStatus::Endpoint endpoint, ServiceStatus &status, Actions actions,
                   Backoff backoff = {FirstRetry, LongestRetry}, QObject *parent = nullptr);

    // Opens the endpoint now, or starts trying.
    void start();
    void stop();
    // The machine's interfaces changed: an endpoint that waits for its next try tries now, an
    // open one is refitted (the multicast group is joined on the new interface).
    void interfacesChanged();
    bool isOpen() const { return m_open; }

private:
    void tryOpening();
    void failed(const QString &error);

    const ServiceStatus::Endpoint m_endpoint;
    ServiceStatus &m_status;
    const Actions m_actions;
    Backoff m_backoff;
    QTimer m_retryTimer;
    bool m_running = false;
    bool m_open = false;
    // Since the first failure of the episode, and its tries.
    QElapsedTimer m_failingSince;
    int m_tries = 0;
};
