#pragma once

#include "service/PeerLog.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocketProtocol>
#include <QWebSocketServer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MessageIntake;
class Settings;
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
    // Lines about one address: one of each kind in this time (PeerLog).
    std::chrono::milliseconds logWindow{60000};
};

// The WebSocket server on TCP port 1241: any resource path, text messages of at most 8192 bytes to
// the intake, binary messages from clients ignored, pings now and then. Replies go as one binary
// frame to the connections of the PC they name. An upgrade request that carries an Origin (a web
// page in a browser) is refused with HTTP 403 unless the origin is allowed: otherwise any page a
// cafe guest opens could connect from the guest's PC. Connections are capped in all and per
// address (the settings "max_connections" and "max_per_pc"), so that no PC can take the server's
// open files, which every hand-out needs: one beyond the cap per address is answered 503, and so is
// one beyond the cap in all unless its address holds fewer connections than another: then that
// address gives up the connection of its that has been silent longest. A connection that sends no
// message for "idle_seconds" is closed. A client's frame that is not masked, or over the bound,
// closes its connection (1002, 1009), and every close lets the client read the close frame. The
// lines about what one address did are budgeted (PeerLog).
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

    // `settings` give the allowed origins, the caps and the idle time, read anew for each
    // connection.
    WebSocketEndpoint(MessageIntake &intake, Settings &settings, WebSocketBounds bounds = {},
                      QObject *parent = nullptr);
    ~WebSocketEndpoint() override;

    // Throws Error when the port cannot be taken. Port 0 takes any free port (see serverPort).
    void start(const QHostAddress &address = QHostAddress::AnyIPv4, quint16 port = Port);
    void stop();
    quint16 serverPort() const { return m_tcpServer.serverPort(); }

    // To every connection that has completed the upgrade, in the order they came. A connection
    // that is gone, whose send fails or that would pass its bound is dropped with a log line; the
    // others still get the payload.
    void sendToAll(const QByteArray &payload);
    // The same, to the connections from `address` (dotted decimal) only.
    void sendTo(const QString &address, const QByteArray &payload);
    // What all connections hold unsent.
    qint64 unsentBytes() const;

private:
    struct Connection;

    void acceptTcpConnections();
    // Counts the connection against the caps, or says why it is over one.
    std::optional<QString> admit(QTcpSocket *socket, const QString &address);
    void readRequestHead(QTcpSocket *socket);
    // Closes the connection silent longest of the address holding the most, when `address` holds
    // fewer; false when there is none to close.
    bool makeRoom(const QString &address);
    bool originAllowed(const QString &origin) const;
    // Answers the upgrade request with `status` and closes the connection once that is out.
    void refuse(QTcpSocket *socket, const QByteArray &status);
    void takePendingConnections();
    // The TCP socket an upgraded connection wraps.
    QTcpSocket *wrappedSocket(const QWebSocket &webSocket);

    void sendToEach(const std::function<bool(const Connection &)> &chosen,
                    const QByteArray &payload);
    void send(Connection &connection, const QByteArray &payload);
    void noteQueued(Connection &connection);
    void noteWritten(Connection &connection, qint64 bytes);
    void armSendTimer(Connection &connection);
    void checkSendTimeout(Connection &connection);
    void armIdleTimer(Connection &connection);
    void checkIdle(Connection &connection);
    // Sends the close frame; the client may still read it however much it sends meanwhile.
    void close(Connection &connection, QWebSocketProtocol::CloseCode code, const QString &why);
    void letCloseFrameThrough(Connection &connection);
    // Closes the connection at once and forgets it, with a log line that says why.
    void drop(Connection &connection, const QString &why);
    // Forgets a connection that has ended.
    void forget(Connection &connection);

    MessageIntake &m_intake;
    Settings &m_settings;
    const WebSocketBounds m_bounds;
    // Before the TCP server: its sockets, when they go, are counted off here.
    QHash<QString, int> m_openByAddress; // admitted TCP connections, upgraded or not
    int m_open = 0;
    int m_overCap = 0; // connections awaiting their 503
    PeerLog m_peerLog;
    QTcpServer m_tcpServer; // owns the TCP sockets, also those a QWebSocket wraps
    QWebSocketServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections; // in connection order
    QTimer m_pingTimer;
};
