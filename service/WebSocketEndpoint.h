#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocketServer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class MessageIntake;
class QTcpSocket;
class QWebSocket;

// What one WebSocket connection may cost the server. A client that stops reading must not make
// the server hold replies for it without end, nor keep the others from theirs.
struct WebSocketBounds
{
    // Unsent data a connection may hold; a reply that would pass it drops the connection.
    qint64 maxUnsentBytes = 1024 * 1024;
    // How long a reply may stay (partly) unsent before its connection is dropped.
    std::chrono::milliseconds sendTimeout{5000};
    // From the TCP connection to the complete upgrade request.
    std::chrono::milliseconds handshakeTimeout{5000};
};

// The WebSocket server on TCP port 1241: any resource path, text messages of at most 8192 bytes to
// the intake, binary messages from clients ignored, pings now and then. Replies go to every
// connection as one binary frame. An upgrade request that carries an Origin (a web page in a
// browser) is refused with HTTP 403 unless the origin is allowed: otherwise any page a cafe guest
// opens could listen to every reply, keys and passwords included.
class WebSocketEndpoint final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebSocketEndpoint)

public:
    static constexpr quint16 Port = 1241;
    static constexpr int PingIntervalMs = 30000;
    // As for a datagram: no request is anywhere near this long.
    static constexpr qint64 MaxIncomingBytes = 8192;
    // The upgrade request up to its blank line; a browser's is well under this.
    static constexpr qint64 MaxRequestHeadBytes = 16384;

    // The origins allowed to connect, read at every upgrade request that carries one.
    using AllowedOrigins = std::function<QStringList()>;

    WebSocketEndpoint(MessageIntake &intake, AllowedOrigins allowedOrigins,
                      WebSocketBounds bounds = {}, QObject *parent = nullptr);
    ~WebSocketEndpoint() override;

    // Throws Error when the port cannot be taken. Port 0 takes any free port (see serverPort).
    void start(const QHostAddress &address = QHostAddress::AnyIPv4, quint16 port = Port);
    void stop();
    quint16 serverPort() const { return m_tcpServer.serverPort(); }

    // To every connection that has completed the upgrade, in the order they came. A connection
    // that is gone, whose send fails or that would pass its bound is dropped with a log line; the
    // others still get the payload.
    void sendToAll(const QByteArray &payload);
    // What all connections hold unsent.
    qint64 unsentBytes() const;

private:
    struct Connection;

    void acceptTcpConnections();
    void readRequestHead(QTcpSocket *socket);
    bool originAllowed(const QString &origin) const;
    void refuseOrigin(QTcpSocket *socket, const QString &origin);
    void takePendingConnections();

    void send(Connection &connection, const QByteArray &payload);
    void noteQueued(Connection &connection);
    void noteWritten(Connection &connection, qint64 bytes);
    void armSendTimer(Connection &connection);
    void checkSendTimeout(Connection &connection);
    // Closes the connection at once and forgets it, with a log line that says why.
    void drop(Connection &connection, const QString &why);
    // Forgets a connection that has ended.
    void forget(Connection &connection);

    MessageIntake &m_intake;
    const AllowedOrigins m_allowedOrigins;
    const WebSocketBounds m_bounds;
    QTcpServer m_tcpServer; // owns the TCP sockets, also those a QWebSocket wraps
    QWebSocketServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections; // in connection order
    QTimer m_pingTimer;
};
