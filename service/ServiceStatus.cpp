/*
 * Keeps the state of the three endpoints, the last request and a count of recent ones in memory,
 * and hands out copies of them. The note functions change an endpoint through state(), which finds
 * it by its enum value. The number of live clients is not stored but asked of Liveness at each
 * call.
 */
#include "service/ServiceStatus.h"

#include "service/DatagramEndpoints.h"
#include "service/Liveness.h"
#include "service/Protocol.h"
#include "service/WebSocketEndpoint.h"

using namespace Qt::StringLiterals;

// The entries must stand in the order of Endpoint, since state() uses the enum value as the index.
ServiceStatus::ServiceStatus(const Liveness &liveness, const TickSource &clock, QObject *parent)
    : QObject(parent)
    , m_liveness(liveness)
    , m_endpoints{{{Endpoint::Multicast, DatagramEndpoints::MulticastPort, false, {}, 0},
                   {Endpoint::Udp, DatagramEndpoints::UdpPort, false, {}, 0},
                   {Endpoint::WebSocket, WebSocketEndpoint::Port, false, {}, 0}}}
    , m_requests(clock)
{}

QList<ServiceStatus::EndpointState> ServiceStatus::endpoints() const
{
    return {m_endpoints.begin(), m_endpoints.end()};
}

std::optional<ServiceStatus::Request> ServiceStatus::lastRequest() const
{
    return m_lastRequest;
}

int ServiceStatus::requestsInLastMinute() const
{
    return m_requests.count();
}

int ServiceStatus::clientsAlive() const
{
    return int(m_liveness.watchedClients().size());
}

void ServiceStatus::noteListening(Endpoint endpoint)
{
    EndpointState &noted = state(endpoint);
    noted.listening = true;
    // Clears the reason of an earlier failure but keeps the failure count, which runs on over
    // later openings.
    noted.error.clear();
}

void ServiceStatus::noteFailed(Endpoint endpoint, const QString &error)
{
    EndpointState &noted = state(endpoint);
    noted.listening = false;
    noted.error = error;
    ++noted.failures;
}

void ServiceStatus::noteStopped(Endpoint endpoint)
{
    // A stop is no failure: the error is emptied and the count stays.
    EndpointState &noted = state(endpoint);
    noted.listening = false;
    noted.error.clear();
}

QString ServiceStatus::endpointName(Endpoint endpoint)
{
    switch (endpoint) {
    case Endpoint::Multicast:
        return u"multicast"_s;
    case Endpoint::Udp:
        return u"udp"_s;
    case Endpoint::WebSocket:
        return u"websocket"_s;
    }
    return {};
}

void ServiceStatus::noteRequest(const Request &request)
{
    // A client's heartbeat is no request: the operator counts what the clients asked for.
    if (request.command == Protocol::Command::Alive)
        return;
    // Only the latest request is kept; each one replaces the one before.
    m_lastRequest = request;
    m_requests.note();
}

ServiceStatus::EndpointState &ServiceStatus::state(Endpoint endpoint)
{
    // WebSocket has the value 2 and so picks the third entry. A new transport needs an entry in
    // the array as well as in the enum.
    return m_endpoints[std::size_t(endpoint)];
}
