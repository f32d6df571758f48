#include "service/WebSocketEndpoint.h"

#include "common/Errors.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "service/MessageIntake.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>

#include <algorithm>

namespace {

const QByteArray EndOfHead = QByteArrayLiteral("\r\n\r\n");

qint64 nowMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// The values of every Origin field of an HTTP request head (the request line excluded); field
// names match without regard to letter case.
QStringList originFields(const QByteArray &head)
{
    QStringList origins;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("origin", Qt::CaseInsensitive) == 0)
            origins.append(QString::fromLatin1(line.mid(colon + 1).trimmed()));
    }
    return origins;
}

// Address and port, for log lines; QWebSocket and QTcpSocket both have them.
template<typename Socket>
QString peerText(const Socket &socket)
{
    return QStringLiteral("%1, %2").arg(addressText(socket.peerAddress())).arg(socket.peerPort());
}

} // namespace

struct WebSocketEndpoint::Connection
{
    QWebSocket *socket = nullptr; // owned; deleted when the connection is forgotten
    QString peer;                 // address and port, for log lines
    // Every byte the socket has written, and the end of each reply not yet all written with the
    // time it was sent: the oldest unsent reply is the front.
    qint64 written = 0;
    struct Queued
    {
        qint64 end;
        qint64 sentAtMs;
    };
    std::deque<Queued> queued;
    // A child of the socket: a connection dropped by its own timer outlives the timer's signal.
    QTimer *sendTimer = nullptr;
};

WebSocketEndpoint::WebSocketEndpoint(MessageIntake &intake, AllowedOrigins allowedOrigins,
                                     WebSocketBounds bounds, QObject *parent)
    : QObject(parent)
    , m_intake(intake)
    , m_allowedOrigins(std::move(allowedOrigins))
    , m_bounds(bounds)
    , m_server(QStringLiteral("Rolvan_Server"), QWebSocketServer::NonSecureMode)
{
    connect(&m_tcpServer, &QTcpServer::newConnection, this,
            &WebSocketEndpoint::acceptTcpConnections);
    m_server.setHandshakeTimeout(m_bounds.handshakeTimeout);
    connect(&m_server, &QWebSocketServer::newConnection, this,
            &WebSocketEndpoint::takePendingConnections);
    // The request head was checked before it was handed over; this second look sees the origin
    // exactly as the upgrade itself reads it.
    connect(&m_server, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator *authenticator) {
                const QString origin = authenticator->origin();
                if (origin.isEmpty() || originAllowed(origin))
                    return;
                authenticator->setAllowed(false);
                DebugLog(QStringLiteral("WebSocketServer Origin refused : %1").arg(origin));
            });
    m_pingTimer.setInterval(PingIntervalMs);
    connect(&m_pingTimer, &QTimer::timeout, this, [this] {
        for (const auto &connection : m_connections)
            connection->socket->ping();
    });
}

WebSocketEndpoint::~WebSocketEndpoint()
{
    stop();
}

void WebSocketEndpoint::start(const QHostAddress &address, quint16 port)
{
    if (!m_tcpServer.listen(address, port))
        throw Error(QStringLiteral("The WebSocket server cannot listen on TCP port %1: %2")
                        .arg(port)
                        .arg(m_tcpServer.errorString()));
    m_pingTimer.start();
}

void WebSocketEndpoint::stop()
{
    m_pingTimer.stop();
    m_tcpServer.close();
    while (!m_connections.empty()) {
        QWebSocket *socket = m_connections.front()->socket;
        forget(*m_connections.front());
        socket->abort();
    }
    // Also those that ended and await their deferred delete: each must go before the TCP socket
    // it wraps, which the TCP server owns.
    qDeleteAll(findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly));
    for (QTcpSocket *pending : m_tcpServer.findChildren<QTcpSocket *>()) {
        pending->disconnect(this);
        pending->abort();
    }
}

void WebSocketEndpoint::acceptTcpConnections()
{
    while (QTcpSocket *socket = m_tcpServer.nextPendingConnection()) {
        // Only the head is read here; a peer that sends more without ending it is cut off.
        socket->setReadBufferSize(MaxRequestHeadBytes + 1);
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        deadline->setObjectName(QStringLiteral("handshakeDeadline"));
        connect(deadline, &QTimer::timeout, this, [socket] {
            DebugLog(
                QStringLiteral("WebSocketServer Handshake timeout : %1").arg(peerText(*socket)));
            socket->abort();
        });
        deadline->start(m_bounds.handshakeTimeout);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequestHead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [socket] { socket->deleteLater(); });
        if (socket->bytesAvailable() > 0)
            readRequestHead(socket);
    }
}

void WebSocketEndpoint::readRequestHead(QTcpSocket *socket)
{
    const QByteArray head = socket->peek(MaxRequestHeadBytes + 1);
    const qsizetype end = head.indexOf(EndOfHead);
    if (end < 0 || end + EndOfHead.size() > MaxRequestHeadBytes) {
        if (head.size() > MaxRequestHeadBytes) {
            DebugLog(QStringLiteral("WebSocketServer Request head over %1 bytes : %2")
                         .arg(MaxRequestHeadBytes)
                         .arg(peerText(*socket)));
            socket->abort();
        }
        return;
    }
    for (const QString &origin : originFields(head.left(end))) {
        if (!originAllowed(origin)) {
            refuseOrigin(socket, origin);
            return;
        }
    }
    // The upgrade itself is Qt's: it reads the head again and answers it.
    disconnect(socket, nullptr, this, nullptr);
    delete socket->findChild<QTimer *>(QStringLiteral("handshakeDeadline"));
    socket->setReadBufferSize(0);
    m_server.handleConnection(socket);
}

bool WebSocketEndpoint::originAllowed(const QString &origin) const
{
    return m_allowedOrigins && m_allowedOrigins().contains(origin);
}

void WebSocketEndpoint::refuseOrigin(QTcpSocket *socket, const QString &origin)
{
    DebugLog(
        QStringLiteral("WebSocketServer Origin refused : %1, %2").arg(peerText(*socket), origin));
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Closes once the answer is out; the deadline still ends a peer that never takes it.
    socket->disconnectFromHost();
}

void WebSocketEndpoint::takePendingConnections()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Before the event loop runs again, so no frame is read under Qt's default limits.
        socket->setMaxAllowedIncomingFrameSize(MaxIncomingBytes);
        socket->setMaxAllowedIncomingMessageSize(MaxIncomingBytes);
        auto connection = std::make_unique<Connection>();
        Connection *c = connection.get();
        c->socket = socket;
        c->peer = peerText(*socket);
        c->sendTimer = new QTimer(socket);
        c->sendTimer->setSingleShot(true);
        m_connections.push_back(std::move(connection));
        DebugLog(QStringLiteral("ServerOnConnect : ") + c->peer);

        // Every connection from `this` goes when the connection is forgotten, so `c` stays valid
        // in each.
        connect(c->sendTimer, &QTimer::timeout, this, [this, c] { checkSendTimeout(*c); });
        const QString address = addressText(socket->peerAddress());
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket, address](const QString &text) {
                    // Qt counts a text message in characters; the bound is in bytes.
                    if (text.toUtf8().size() > MaxIncomingBytes) {
                        socket->close(QWebSocketProtocol::CloseCodeTooMuchData,
                                      QStringLiteral("Received message is too big."));
                        return;
                    }
                    m_intake.WebSocketServerTextReceived(text, address);
                });
        connect(socket, &QWebSocket::bytesWritten, this,
                [this, c](qint64 bytes) { noteWritten(*c, bytes); });
        // A closing handshake the peer never answers, or whose close frame it never reads, must
        // not keep the connection.
        connect(socket, &QWebSocket::aboutToClose, this, [this, socket] {
            QTimer::singleShot(m_bounds.sendTimeout, socket, [socket] { socket->abort(); });
        });
        connect(socket, &QWebSocket::disconnected, this, [this, c] {
            DebugLog(QStringLiteral("ServerOnDisconnect : %1, %2 %3")
                         .arg(c->peer)
                         .arg(int(c->socket->closeCode()))
                         .arg(c->socket->closeReason()));
            forget(*c);
        });
    }
}

void WebSocketEndpoint::sendToAll(const QByteArray &payload)
{
    // A drop takes its connection out of the list; the others stay where they are.
    std::vector<Connection *> connections;
    connections.reserve(m_connections.size());
    for (const auto &connection : m_connections)
        connections.push_back(connection.get());
    for (Connection *connection : connections)
        send(*connection, payload);
}

qint64 WebSocketEndpoint::unsentBytes() const
{
    qint64 total = 0;
    for (const auto &connection : m_connections)
        total += connection->socket->bytesToWrite();
    return total;
}

void WebSocketEndpoint::send(Connection &connection, const QByteArray &payload)
{
    QWebSocket *socket = connection.socket;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        drop(connection, QStringLiteral("not connected any more"));
        return;
    }
    // A connection with nothing unsent takes any one reply, however long.
    const qint64 unsent = socket->bytesToWrite();
    if (unsent > 0 && unsent + payload.size() > m_bounds.maxUnsentBytes) {
        drop(connection, QStringLiteral("%1 bytes unsent, %2 more would pass the bound of %3")
                             .arg(unsent)
                             .arg(payload.size())
                             .arg(m_bounds.maxUnsentBytes));
        return;
    }
    if (socket->sendBinaryMessage(payload) != payload.size()) {
        drop(connection, QStringLiteral("the send failed: ") + socket->errorString());
        return;
    }
    noteQueued(connection);
}

void WebSocketEndpoint::noteQueued(Connection &connection)
{
    const qint64 end = connection.written + connection.socket->bytesToWrite();
    if (end <= connection.written)
        return;
    connection.queued.push_back({end, nowMs()});
    if (connection.queued.size() == 1)
        armSendTimer(connection);
}

void WebSocketEndpoint::noteWritten(Connection &connection, qint64 bytes)
{
    connection.written += bytes;
    const auto before = qsizetype(connection.queued.size());
    while (!connection.queued.empty() && connection.queued.front().end <= connection.written)
        connection.queued.pop_front();
    if (connection.queued.empty())
        connection.sendTimer->stop();
    else if (qsizetype(connection.queued.size()) != before)
        armSendTimer(connection);
}

void WebSocketEndpoint::armSendTimer(Connection &connection)
{
    const qint64 due = connection.queued.front().sentAtMs + m_bounds.sendTimeout.count();
    connection.sendTimer->start(int(std::max<qint64>(0, due - nowMs())));
}

void WebSocketEndpoint::checkSendTimeout(Connection &connection)
{
    if (connection.queued.empty())
        return;
    if (nowMs() - connection.queued.front().sentAtMs < m_bounds.sendTimeout.count()) {
        armSendTimer(connection);
        return;
    }
    drop(connection, QStringLiteral("a reply stayed unsent for more than %1 ms")
                         .arg(m_bounds.sendTimeout.count()));
}

void WebSocketEndpoint::drop(Connection &connection, const QString &why)
{
    DebugLog(QStringLiteral("WebSocketServer Drop : %1 : %2").arg(connection.peer, why));
    QWebSocket *socket = connection.socket;
    forget(connection);
    socket->abort();
}

void WebSocketEndpoint::forget(Connection &connection)
{
    QWebSocket *socket = connection.socket;
    socket->disconnect(this);
    connection.sendTimer->stop();
    connection.sendTimer->disconnect(this);
    std::erase_if(m_connections, [&connection](const auto &c) { return c.get() == &connection; });
    socket->deleteLater();
}
