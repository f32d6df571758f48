#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <QWebSocketServer>

class MessageIntake;
class QWebSocket;

// The WebSocket server on TCP port 1241: any resource path, text messages to the intake, binary
// messages from clients ignored, pings now and then. Replies go to every connection as one
// binary frame.
class WebSocketEndpoint final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebSocketEndpoint)

public:
    static constexpr quint16 Port = 1241;
    static constexpr int PingIntervalMs = 30000;

    explicit WebSocketEndpoint(MessageIntake &intake, QObject *parent = nullptr);
    ~WebSocketEndpoint() override;

    // Throws Error when the port cannot be taken.
    void start();
    void stop();

    // To every connection, in the order they came; throws Error at the first that fails, and the
    // ones after it get nothing.
    void sendToAll(const QByteArray &payload);
    qsizetype connectionCount() const { return m_connections.size(); }

private:
    void WebSocketServerOnConnect();
    void forget(QWebSocket *connection);

    MessageIntake &m_intake;
    QWebSocketServer m_server;
    QList<QWebSocket *> m_connections; // owned; in connection order
    QTimer m_pingTimer;
};
