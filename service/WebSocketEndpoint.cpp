#include "service/WebSocketEndpoint.h"

#include "common/Errors.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "common/TickSource.h"
#include "service/ClientFrameCheck.h"
#include "service/CloseDrain.h"
#include "service/MessageIntake.h"
#include "service/SenderLog.h"
#include "store/Settings.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QByteArray EndOfHead = QByteArrayLiteral("\r\n\r\n");
const QByteArray Forbidden = QByteArrayLiteral("403 Forbidden");
const QByteArray Unavailable = QByteArrayLiteral("503 Service Unavailable");
// Children of a TCP socket that count it while they live: in the caps, or among the connections
// over a cap, whose request head decides.
const QString Place = u"place"_s;
const QString OverCap = u"overCap"_s;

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

// Runs `gone` when `socket` is deleted, or when the marker child this returns is. A marker tells
// it: the upgrade rewires the socket's own signals, its destroyed signal included.
QObject *whenDeleted(QObject *socket, const std::function<void()> &gone, const QString &name = {})
{
    auto *marker = new QObject(socket);
    marker->setObjectName(name);
    QObject::connect(marker, &QObject::destroyed, gone);
    return marker;
}

// Whole seconds from `then` until now.
qint64 secondsSince(std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - then)
        .count();
}

// Address and port, for log lines; QWebSocket and QTcpSocket both have them.
template<typename Socket>
QString peerText(const Socket &socket)
{
    return u"%1, %2"_s.arg(addressText(socket.peerAddress())).arg(socket.peerPort());
}

} // namespace

struct WebSocketEndpoint::Connection
{
    QWebSocket *socket = nullptr; // owned; deleted when the connection is forgotten
    // The socket it wraps, which the TCP server would keep until it closes; deleted right after.
    QPointer<QTcpSocket> tcpSocket;
    QString address; // the PC's, dotted decimal: its replies go here
    QString peer;    // address and port, for log lines
    // Every byte the socket has written, and the end of each reply not yet all written with the
    // time it was sent: the oldest unsent reply is the front.
    qint64 written = 0;
    struct Queued
    {
        qint64 end;
        qint64 sentAtMs;
    };
    std::deque<Queued> queued;
    // Children of the socket: a connection dropped by its own timer outlives the timer's signal.
    QTimer *sendTimer = nullptr;
    QTimer *idleTimer = nullptr;
    // The last text or binary message, or the upgrade; finer than milliseconds, so that it orders
    // connections by their silence.
    std::chrono::steady_clock::time_point lastMessage;
    bool closing = false; // its close frame is sent
};

WebSocketEndpoint::WebSocketEndpoint(MessageIntake &intake, Settings &settings,
                                     WebSocketBounds bounds, QObject *parent)
    : QObject(parent)
    , m_intake(intake)
    , m_settings(settings)
    , m_bounds(bounds)
    , m_peerLog(u"WebSocketServer"_s, bounds.logWindow)
    , m_server(u"Rolvan_Server"_s, QWebSocketServer::NonSecureMode)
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
                DebugLog(u"WebSocketServer Origin refused : %1"_s.arg(origin));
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
        throw Error(u"The WebSocket server cannot listen on TCP port %1: %2"_s.arg(port).arg(
            m_tcpServer.errorString()));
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
    qDeleteAll(findChildren<CloseDrain *>(Qt::FindDirectChildrenOnly));
    for (QTcpSocket *pending : m_tcpServer.findChildren<QTcpSocket *>()) {
        pending->disconnect(this);
        pending->abort();
    }
}

void WebSocketEndpoint::acceptTcpConnections()
{
    while (QTcpSocket *socket = m_tcpServer.nextPendingConnection()) {
        if (admit(socket, addressText(socket->peerAddress()))) {
            // Its head is still read, so that the 503 reaches a peer that sends it after this.
            // Connections that wait for theirs are capped too: beyond that they go at once.
            if (m_overCap >= m_settings.maxWebSocketConnections()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            ++m_overCap;
            whenDeleted(
                socket, [this] { --m_overCap; }, OverCap);
        }
        // Only the head is read here; a peer that sends more without ending it is cut off.
        socket->setReadBufferSize(MaxRequestHeadBytes + 1);
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        deadline->setObjectName(u"handshakeDeadline"_s);
        connect(deadline, &QTimer::timeout, this, [this, socket] {
            m_peerLog.write(addressText(socket->peerAddress()), u"Handshake timeout"_s,
                            u"WebSocketServer Handshake timeout : %1"_s.arg(peerText(*socket)));
            socket->abort();
        });
        deadline->start(m_bounds.handshakeTimeout);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequestHead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [socket] { socket->deleteLater(); });
        if (socket->bytesAvailable() > 0)
            readRequestHead(socket);
    }
}

std::optional<QString> WebSocketEndpoint::admit(QTcpSocket *socket, const QString &address)
{
    const int maxPerPc = m_settings.maxWebSocketConnectionsPerPc();
    const int maxConnections = m_settings.maxWebSocketConnections();
    int &fromAddress = m_openByAddress[address];
    if (fromAddress >= maxPerPc || m_open >= maxConnections) {
        if (fromAddress == 0)
            m_openByAddress.remove(address);
        return fromAddress >= maxPerPc
                   ? u"%1 connections from this address (max_per_pc)"_s.arg(maxPerPc)
                   : u"%1 connections in all (max_connections)"_s.arg(maxConnections);
    }
    ++fromAddress;
    ++m_open;
    // The TCP socket goes last, whichever way the connection ends; a connection closed to make
    // room gives its place up at once.
    whenDeleted(
        socket,
        [this, address] {
            --m_open;
            if (--m_openByAddress[address] <= 0)
                m_openByAddress.remove(address);
        },
        Place);
    return std::nullopt;
}

void WebSocketEndpoint::readRequestHead(QTcpSocket *socket)
{
    const QByteArray head = socket->peek(MaxRequestHeadBytes + 1);
    const qsizetype end = head.indexOf(EndOfHead);
    if (end < 0 || end + EndOfHead.size() > MaxRequestHeadBytes) {
        if (head.size() > MaxRequestHeadBytes) {
            m_peerLog.write(
                addressText(socket->peerAddress()), u"Request head over"_s,
                u"WebSocketServer Request head over %1 bytes : %2"_s.arg(MaxRequestHeadBytes)
                    .arg(peerText(*socket)));
            socket->abort();
        }
        return;
    }
    const QString address = addressText(socket->peerAddress());
    if (auto *overCap = socket->findChild<QObject *>(OverCap, Qt::FindDirectChildrenOnly)) {
        // A place may have been freed meanwhile, or be owed to this address by a fair share.
        std::optional<QString> over = admit(socket, address);
        if (over && makeRoom(address))
            over = admit(socket, address);
        if (over) {
            m_peerLog.write(address, u"Refused"_s,
                            u"WebSocketServer Refused : %1, %2; refusals from this address "
                            "are logged once a minute"_s.arg(peerText(*socket), *over));
            refuse(socket, Unavailable);
            return;
        }
        delete overCap;
    }
    for (const QString &origin : originFields(head.left(end))) {
        if (!originAllowed(origin)) {
            m_peerLog.write(
                address, u"Origin refused"_s,
                u"WebSocketServer Origin refused : %1, %2"_s.arg(peerText(*socket), origin));
            refuse(socket, Forbidden);
            return;
        }
    }
    // The upgrade itself is Qt's: it reads the head again and answers it.
    // Only the head reader goes: the count of the admitted connection stays until the socket does.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    disconnect(socket, &QTcpSocket::disconnected, this, nullptr);
    delete socket->findChild<QTimer *>(u"handshakeDeadline"_s);
    socket->setReadBufferSize(0);
    new ClientFrameCheck(*socket, MaxIncomingBytes);
    m_server.handleConnection(socket);
}

bool WebSocketEndpoint::makeRoom(const QString &address)
{
    const int held = m_openByAddress.value(address);
    const auto most = std::max_element(m_openByAddress.cbegin(), m_openByAddress.cend());
    if (most == m_openByAddress.cend() || held >= *most)
        return false;
    Connection *longestSilent = nullptr;
    for (const auto &connection : m_connections) {
        if (!connection->closing && connection->tcpSocket
            && m_openByAddress.value(connection->address) == *most
            && (!longestSilent || connection->lastMessage < longestSilent->lastMessage))
            longestSilent = connection.get();
    }
    if (!longestSilent)
        return false;
    m_peerLog.write(longestSilent->address, u"Place taken"_s,
                    u"WebSocketServer Place taken : %1, silent for %2 s; its address holds %3 "
                    "connections, %4 holds %5 and asks for one more (max_connections)"_s
                        .arg(longestSilent->peer)
                        .arg(secondsSince(longestSilent->lastMessage))
                        .arg(*most)
                        .arg(address)
                        .arg(held));
    delete longestSilent->tcpSocket->findChild<QObject *>(Place, Qt::FindDirectChildrenOnly);
    close(*longestSilent, QWebSocketProtocol::CloseCodePolicyViolated,
          u"Place given to a PC with fewer connections."_s);
    return true;
}

bool WebSocketEndpoint::originAllowed(const QString &origin) const
{
    return m_settings.allowedWebSocketOrigins().contains(origin);
}

void WebSocketEndpoint::refuse(QTcpSocket *socket, const QByteArray &status)
{
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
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
        c->tcpSocket = wrappedSocket(*socket);
        c->address = addressText(socket->peerAddress());
        c->peer = peerText(*socket);
        c->sendTimer = new QTimer(socket);
        c->sendTimer->setSingleShot(true);
        c->idleTimer = new QTimer(socket);
        c->idleTimer->setSingleShot(true);
        c->lastMessage = std::chrono::steady_clock::now();
        m_connections.push_back(std::move(connection));
        m_intake.log().write(c->address, u"ServerOnConnect : "_s + c->peer);

        // Every connection from `this` goes when the connection is forgotten, so `c` stays valid
        // in each.
        connect(c->sendTimer, &QTimer::timeout, this, [this, c] { checkSendTimeout(*c); });
        connect(c->idleTimer, &QTimer::timeout, this, [this, c] { checkIdle(*c); });
        armIdleTimer(*c);
        if (auto *check = c->tcpSocket ? c->tcpSocket->findChild<ClientFrameCheck *>() : nullptr) {
            connect(check, &ClientFrameCheck::broken, this,
                    [this, c](QWebSocketProtocol::CloseCode code, const QString &why) {
                        close(*c, code, why);
                    });
            check->start();
        }
        connect(socket, &QWebSocket::textMessageReceived, this, [this, c](const QString &text) {
            c->lastMessage = std::chrono::steady_clock::now();
            m_intake.WebSocketServerTextReceived(text, c->address);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [c] { c->lastMessage = std::chrono::steady_clock::now(); });
        connect(socket, &QWebSocket::bytesWritten, this,
                [this, c](qint64 bytes) { noteWritten(*c, bytes); });
        // However the close began (here, or by Qt at a frame it refused), the client gets to
        // read the close frame; and a closing handshake the peer never answers, or whose close
        // frame it never reads, must not keep the connection.
        connect(socket, &QWebSocket::aboutToClose, this, [this, c, socket] {
            if (std::exchange(c->closing, true))
                return;
            letCloseFrameThrough(*c);
            QTimer::singleShot(m_bounds.sendTimeout, socket, [socket] { socket->abort(); });
        });
        connect(socket, &QWebSocket::disconnected, this, [this, c] {
            if (m_intake.log().allow(c->address))
                DebugLog(u"ServerOnDisconnect : %1, %2 %3"_s.arg(c->peer)
                             .arg(int(c->socket->closeCode()))
                             .arg(c->socket->closeReason()));
            forget(*c);
        });
    }
}

QTcpSocket *WebSocketEndpoint::wrappedSocket(const QWebSocket &webSocket)
{
    const auto sockets = m_tcpServer.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    const auto wrapped = std::find_if(sockets.cbegin(), sockets.cend(), [&](QTcpSocket *socket) {
        return socket->peerPort() == webSocket.peerPort()
               && socket->peerAddress() == webSocket.peerAddress();
    });
    return wrapped == sockets.cend() ? nullptr : *wrapped;
}

void WebSocketEndpoint::sendToAll(const QByteArray &payload)
{
    sendToEach([](const Connection &) { return true; }, payload);
}

void WebSocketEndpoint::sendTo(const QString &address, const QByteArray &payload)
{
    sendToEach([&](const Connection &connection) { return connection.address == address; },
               payload);
}

void WebSocketEndpoint::sendToEach(const std::function<bool(const Connection &)> &chosen,
                                   const QByteArray &payload)
{
    // A drop takes its connection out of the list; the others stay where they are.
    std::vector<Connection *> connections;
    for (const auto &connection : m_connections) {
        if (chosen(*connection))
            connections.push_back(connection.get());
    }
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
        drop(connection, u"not connected any more"_s);
        return;
    }
    // A connection with nothing unsent takes any one reply, however long.
    const qint64 unsent = socket->bytesToWrite();
    if (unsent > 0 && unsent + payload.size() > m_bounds.maxUnsentBytes) {
        drop(connection, u"%1 bytes unsent, %2 more would pass the bound of %3"_s.arg(unsent)
                             .arg(payload.size())
                             .arg(m_bounds.maxUnsentBytes));
        return;
    }
    if (socket->sendBinaryMessage(payload) != payload.size()) {
        drop(connection, u"the send failed: "_s + socket->errorString());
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
    drop(connection,
         u"a reply stayed unsent for more than %1 ms"_s.arg(m_bounds.sendTimeout.count()));
}

void WebSocketEndpoint::armIdleTimer(Connection &connection)
{
    const std::chrono::milliseconds idle = std::chrono::seconds(m_settings.webSocketIdleSeconds());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        connection.lastMessage + idle - std::chrono::steady_clock::now());
    connection.idleTimer->start(std::clamp(left, std::chrono::milliseconds(0), idle));
}

void WebSocketEndpoint::checkIdle(Connection &connection)
{
    const qint64 silent = secondsSince(connection.lastMessage);
    if (silent < m_settings.webSocketIdleSeconds()) {
        armIdleTimer(connection);
        return;
    }
    m_peerLog.write(
        connection.address, u"Idle"_s,
        u"WebSocketServer Idle : %1, silent for %2 s (idle_seconds)"_s.arg(connection.peer)
            .arg(silent));
    close(connection, QWebSocketProtocol::CloseCodeNormal, u"Silent for %1 s."_s.arg(silent));
}

void WebSocketEndpoint::close(Connection &connection, QWebSocketProtocol::CloseCode code,
                              const QString &why)
{
    connection.idleTimer->stop();
    connection.socket->close(code, why);
}

void WebSocketEndpoint::letCloseFrameThrough(Connection &connection)
{
    // Each drain holds a file for a few seconds: no more of them than connections.
    if (connection.tcpSocket
        && findChildren<CloseDrain *>(Qt::FindDirectChildrenOnly).size()
               < m_settings.maxWebSocketConnections())
        CloseDrain::take(*connection.tcpSocket, m_bounds.sendTimeout, *this);
}

void WebSocketEndpoint::drop(Connection &connection, const QString &why)
{
    m_intake.log().write(connection.address,
                         u"WebSocketServer Drop : %1 : %2"_s.arg(connection.peer, why));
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
    connection.idleTimer->stop();
    connection.idleTimer->disconnect(this);
    const QPointer<QTcpSocket> tcpSocket = connection.tcpSocket;
    if (tcpSocket) {
        if (auto *check = tcpSocket->findChild<ClientFrameCheck *>())
            check->disconnect(this);
    }
    std::erase_if(m_connections, [&connection](const auto &c) { return c.get() == &connection; });
    // Deferred deletes run in order: the connection goes before the socket it wraps.
    socket->deleteLater();
    if (tcpSocket)
        tcpSocket->deleteLater();
}
