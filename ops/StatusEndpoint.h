#pragma once

#include "ops/OpenMetrics.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class StatusHttpServer;

// Where the endpoint listens: "host:port" with an IP address as host, an IPv6 one in brackets.
struct StatusAddress
{
    QHostAddress host;
    quint16 port = 0;

    // Throws Error naming `text` when it is malformed.
    static StatusAddress parse(const QString &text);
};

// What one client may take from the endpoint. Tests shorten them.
struct StatusEndpointLimits
{
    // Open at once, in all and from one address. Beyond the first a newcomer from this machine
    // (127.0.0.1, ::1) takes the place of the oldest connection from the network, and any other
    // newcomer that of the oldest that has not shown the token (with a token set): so that a
    // crowd from the network cannot shut out the console or the monitoring. Beyond the second,
    // or with no place to take, the newcomer is closed as it comes.
    int connections = 32;
    int connectionsPerAddress = 4;
    std::chrono::milliseconds connectionLifetime = std::chrono::seconds(10);
    // From the connection, or the answer before, to a complete request.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(2);
    qint64 requestBytes = 16 * 1024; // a connection that sends more is closed
};

// The read-only HTTP endpoint for monitoring: GET /metrics answers the metrics provider's page,
// in OpenMetrics when the request's Accept field asks for it and in the Prometheus text format
// otherwise, GET /status the JSON of the status provider. Other paths get 404, other
// methods on these two 405, a request that cannot be parsed a closed connection. With a token,
// every request needs "Authorization: Bearer <token>" or gets 401. A request with "Connection:
// close" has its connection closed after the answer.
class StatusEndpoint final
{
public:
    using MetricsProvider = std::function<QByteArray(OpenMetricsWriter::Format)>;
    using StatusProvider = std::function<QJsonObject()>;

    StatusEndpoint(MetricsProvider metrics, StatusProvider status,
                   StatusEndpointLimits limits = {});
    ~StatusEndpoint();
    Q_DISABLE_COPY_MOVE(StatusEndpoint)

    // Listens on `address`, "host:port" with an IP address as host ("127.0.0.1:9142",
    // "0.0.0.0:9142", "[::1]:9142"; port 0 picks a free one); an empty address leaves the endpoint
    // off. An empty token lets anyone in; that costs a warning line unless the address is a
    // loopback one. Stops what ran before. Throws Error naming the address when it is malformed
    // or cannot be listened on.
    void start(const QString &address, const QString &token);
    // Closes the listener and every connection.
    void stop();

    bool isListening() const;
    // The port listened on, 0 when off.
    quint16 port() const;

private:
    MetricsProvider m_metrics;
    StatusProvider m_status;
    StatusEndpointLimits m_limits;
    std::unique_ptr<StatusHttpServer> m_server;
};
