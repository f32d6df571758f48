#include "ops/StatusEndpoint.h"

#include "common/Errors.h"
#include "common/Log.h"
#include "ops/OpenMetrics.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;
using StatusCode = QHttpServerResponse::StatusCode;

namespace {

const QString MetricsPath = u"/metrics"_s;
const QString StatusPath = u"/status"_s;
const QByteArray PlainText = "text/plain; charset=utf-8";

} // namespace

StatusAddress StatusAddress::parse(const QString &text)
{
    const Error malformed(
        u"The status endpoint address \"%1\" is not host:port with an IP address as host, "
        "e.g. 127.0.0.1:9142"_s.arg(text));
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0)
        throw malformed;
    QString hostText = text.left(colon);
    const QString portText = text.mid(colon + 1);
    const bool bracketed = hostText.startsWith(u'[') && hostText.endsWith(u']');
    if (bracketed)
        hostText = hostText.mid(1, hostText.size() - 2);
    else if (hostText.contains(u':'))
        throw malformed;

    StatusAddress address;
    const bool digitsOnly = !portText.isEmpty() && portText.size() <= 5
                            && std::all_of(portText.begin(), portText.end(),
                                           [](QChar c) { return c >= u'0' && c <= u'9'; });
    const uint port = portText.toUInt();
    if (!digitsOnly || port > 0xFFFF || !address.host.setAddress(hostText)
        || bracketed != (address.host.protocol() == QAbstractSocket::IPv6Protocol))
        throw malformed;
    address.port = quint16(port);
    return address;
}

namespace {

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Looks at every byte whatever it finds, so the time taken tells nothing about the token.
bool sameDigest(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

void drop(QTcpSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

// How firmly a connection holds its place, a property of its socket: a newcomer from this machine
// may take the place of one that stands lower than Local, any other newcomer that of one that
// stands lower than TokenShown.
enum Standing { Anyone, TokenShown, Local };
const char *const StandingProperty = "rolvanStanding";

Standing standing(const QTcpSocket &socket)
{
    return Standing(socket.property(StandingProperty).toInt());
}

// This machine's own programs, the console among them, connect from these.
bool isLocal(const QHostAddress &peer)
{
    return peer.isEqual(QHostAddress::LocalHost, QHostAddress::ConvertV4MappedToIPv4)
           || peer.isEqual(QHostAddress::LocalHostIPv6);
}

// The next request must be complete within `timeout`, or the connection is closed.
void awaitRequest(QTcpSocket *socket, std::chrono::milliseconds timeout)
{
    auto *deadline = socket->findChild<QTimer *>(u"requestDeadline"_s);
    if (!deadline) {
        deadline = new QTimer(socket);
        deadline->setObjectName(u"requestDeadline"_s);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, socket, [socket] { drop(socket); });
    }
    deadline->start(timeout);
}

// Whether the request asks for its connection to be closed after the answer.
bool asksToClose(const QHttpServerRequest &request)
{
    const QList<QByteArray> options = request.value("Connection").split(',');
    return std::any_of(options.cbegin(), options.cend(), [](const QByteArray &option) {
        return option.trimmed().compare("close", Qt::CaseInsensitive) == 0;
    });
}

// Enforces the limits on each connection before the HTTP server sees it: one address with all it
// may have closes the newcomer, a full house gives the newcomer a lower standing connection's place
// or closes it, each connection has a deadline and one for its next request, and one that sends
// too much is closed. The byte count is taken before the server's own reader runs, which reads all
// that has arrived; the read buffer keeps a request that is too long from growing beyond the limit
// in memory meanwhile.
class BoundedTcpServer final : public QTcpServer
{
public:
    BoundedTcpServer(const StatusEndpointLimits &limits, QObject *parent)
        : QTcpServer(parent)
        , m_limits(limits)
    {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        const Standing newcomer = isLocal(socket->peerAddress()) ? Local : Anyone;
        socket->setProperty(StandingProperty, newcomer);
        if (openConnections(socket->peerAddress()) > m_limits.connectionsPerAddress) {
            drop(socket);
            return;
        }
        if (openConnections() > m_limits.connections) {
            QTcpSocket *yielding = oldestBelow(newcomer == Local ? Local : TokenShown, socket);
            if (!yielding) {
                drop(socket);
                return;
            }
            drop(yielding);
        }
        socket->setReadBufferSize(m_limits.requestBytes + 1);
        QTimer::singleShot(m_limits.connectionLifetime, socket, [socket] { drop(socket); });
        awaitRequest(socket, m_limits.requestTimeout);
        connect(socket, &QTcpSocket::readyRead, socket,
                [socket, limit = m_limits.requestBytes, received = qint64(0)]() mutable {
                    received += socket->bytesAvailable();
                    // Later, so that the server's reader, next in line, meets an open socket.
                    if (received > limit)
                        QTimer::singleShot(0, socket, [socket] { drop(socket); });
                });
        addPendingConnection(socket);
    }

private:
    // The connection open longest of those standing lower than `below`, the newcomer aside.
    QTcpSocket *oldestBelow(Standing below, const QTcpSocket *newcomer) const
    {
        // Children are listed in the order they were made.
        const auto sockets = findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
        const auto oldest = std::find_if(sockets.begin(), sockets.end(), [&](QTcpSocket *socket) {
            return socket != newcomer && socket->state() == QAbstractSocket::ConnectedState
                   && standing(*socket) < below;
        });
        return oldest == sockets.end() ? nullptr : *oldest;
    }

    // The connections open now, this one included; from `peer` only when it is given.
    qsizetype openConnections(const QHostAddress &peer = {}) const
    {
        const auto sockets = findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
        return std::count_if(sockets.begin(), sockets.end(), [&](const QTcpSocket *socket) {
            return socket->state() == QAbstractSocket::ConnectedState
                   && (peer.isNull() || socket->peerAddress().isEqual(peer));
        });
    }

    StatusEndpointLimits m_limits;
};

} // namespace

// Two fixed read-only paths behind one optional token: few enough that one handler answers all,
// the token checked before the path so that a stranger learns nothing, not even a 404.
class StatusHttpServer final : public QAbstractHttpServer
{
public:
    StatusHttpServer(const StatusEndpoint::MetricsProvider &metrics,
                     const StatusEndpoint::StatusProvider &status, const QString &token,
                     std::chrono::milliseconds requestTimeout)
        : m_metrics(metrics)
        , m_status(status)
        , m_tokenDigest(token.isEmpty() ? QByteArray() : sha256(token.toUtf8()))
        , m_requestTimeout(requestTimeout)
    {}

    void listen(const QString &addressText, const StatusAddress &address,
                const StatusEndpointLimits &limits)
    {
        auto *tcpServer = new BoundedTcpServer(limits, this);
        if (!tcpServer->listen(address.host, address.port))
            throw Error(u"The status endpoint cannot listen on %1: %2"_s.arg(
                addressText, tcpServer->errorString()));
        bind(tcpServer);
        m_tcpServer = tcpServer;
    }

    quint16 port() const { return m_tcpServer ? m_tcpServer->serverPort() : 0; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        if (!m_tokenDigest.isEmpty() && isAuthorized(request) && standing(*socket) < TokenShown)
            socket->setProperty(StandingProperty, TokenShown);
        QHttpServerResponse response = respond(request);
        const bool closing = asksToClose(request);
        if (closing)
            response.setHeader("Connection", "close");
        response.write(makeResponder(request, socket));
        if (closing)
            socket->disconnectFromHost();
        else
            awaitRequest(socket, m_requestTimeout);
        return true;
    }

    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        plain(StatusCode::NotFound).write(makeResponder(request, socket));
    }

private:
    static QHttpServerResponse plain(StatusCode status)
    {
        return QHttpServerResponse(
            PlainText, QMetaEnum::fromType<StatusCode>().valueToKey(int(status)) + "\n"_ba, status);
    }

    QHttpServerResponse respond(const QHttpServerRequest &request) const
    {
        if (!isAuthorized(request)) {
            QHttpServerResponse response = plain(StatusCode::Unauthorized);
            response.setHeader("WWW-Authenticate", "Bearer");
            return response;
        }
        const QString path = request.url().path();
        if (path != MetricsPath && path != StatusPath)
            return plain(StatusCode::NotFound);
        if (request.method() != QHttpServerRequest::Method::Get) {
            QHttpServerResponse response = plain(StatusCode::MethodNotAllowed);
            response.setHeader("Allow", "GET");
            return response;
        }
        // A failing provider costs this answer, never the server.
        try {
            if (path == MetricsPath) {
                const auto format = OpenMetricsWriter::formatAccepted(request.value("Accept"));
                return QHttpServerResponse(OpenMetricsWriter::contentType(format),
                                           m_metrics(format));
            }
            return QHttpServerResponse(m_status());
        } catch (const std::exception &error) {
            DebugLog(
                u"Status endpoint: %1 failed: %2"_s.arg(path, QString::fromUtf8(error.what())));
            return plain(StatusCode::InternalServerError);
        }
    }

    bool isAuthorized(const QHttpServerRequest &request) const
    {
        if (m_tokenDigest.isEmpty())
            return true;
        const QByteArray scheme = "Bearer ";
        const QByteArray header = request.value("Authorization");
        if (header.left(scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
            return false;
        return sameDigest(sha256(header.mid(scheme.size()).trimmed()), m_tokenDigest);
    }

    const StatusEndpoint::MetricsProvider &m_metrics;
    const StatusEndpoint::StatusProvider &m_status;
    const QByteArray m_tokenDigest;
    const std::chrono::milliseconds m_requestTimeout;
    QTcpServer *m_tcpServer = nullptr;
};

StatusEndpoint::StatusEndpoint(MetricsProvider metrics, StatusProvider status,
                               StatusEndpointLimits limits)
    : m_metrics(std::move(metrics))
    , m_status(std::move(status))
    , m_limits(limits)
{}

StatusEndpoint::~StatusEndpoint() = default;

void StatusEndpoint::start(const QString &address, const QString &token)
{
    stop();
    if (address.isEmpty())
        return;
    const StatusAddress listenAddress = StatusAddress::parse(address);
    auto server =
        std::make_unique<StatusHttpServer>(m_metrics, m_status, token, m_limits.requestTimeout);
    server->listen(address, listenAddress, m_limits);
    m_server = std::move(server);
    DebugLog(u"Status endpoint listens on %1"_s.arg(address));
    if (token.isEmpty() && !listenAddress.host.isLoopback())
        DebugLog(
            u"Status endpoint %1 has no token: anyone on the network can read it"_s.arg(address));
}

void StatusEndpoint::stop()
{
    m_server.reset();
}

bool StatusEndpoint::isListening() const
{
    return m_server != nullptr;
}

quint16 StatusEndpoint::port() const
{
    return m_server ? m_server->port() : 0;
}
