#include "service/WebSocketEndpoint.h"

#include "common/Errors.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "service/MessageIntake.h"

#include <QWebSocket>

WebSocketEndpoint::WebSocketEndpoint(MessageIntake &intake, QObject *parent)
    : QObject(parent)
    , m_intake(intake)
    , m_server(QStringLiteral("Rolvan_Server"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this,
            &WebSocketEndpoint::WebSocketServerOnConnect);
    m_pingTimer.setInterval(PingIntervalMs);
    connect(&m_pingTimer, &QTimer::timeout, this, [this] {
        for (QWebSocket *connection : std::as_const(m_connections))
            connection->ping();
    });
}

WebSocketEndpoint::~WebSocketEndpoint()
{
    stop();
}

void WebSocketEndpoint::start()
{
    if (!m_server.listen(QHostAddress::AnyIPv4, Port))
        throw Error(QStringLiteral("The WebSocket server cannot listen on TCP port %1: %2")
                        .arg(Port)
                        .arg(m_server.errorString()));
    m_pingTimer.start();
}

void WebSocketEndpoint::stop()
{
    m_pingTimer.stop();
    m_server.close();
    for (QWebSocket *connection : std::exchange(m_connections, {})) {
        connection->disconnect(this);
        connection->abort();
        connection->deleteLater();
    }
}

void WebSocketEndpoint::WebSocketServerOnConnect()
{
    while (QWebSocket *connection = m_server.nextPendingConnection()) {
        connection->setParent(this);
        const QString peer = addressText(connection->peerAddress());
        DebugLog(QStringLiteral("ServerOnConnect : %1, %2").arg(peer).arg(connection->peerPort()));
        m_connections.append(connection);
        connect(connection, &QWebSocket::textMessageReceived, this,
                [this, peer](const QString &text) {
                    m_intake.WebSocketServerTextReceived(text, peer);
                });
        connect(connection, &QWebSocket::disconnected, this,
                [this, connection] { forget(connection); });
    }
}

void WebSocketEndpoint::forget(QWebSocket *connection)
{
    m_connections.removeOne(connection);
    connection->deleteLater();
}

void WebSocketEndpoint::sendToAll(const QByteArray &payload)
{
    for (QWebSocket *connection : std::as_const(m_connections)) {
        if (connection->sendBinaryMessage(payload) != payload.size())
            throw Error(
                QStringLiteral("WebSocket send to %1 failed: %2")
                    .arg(addressText(connection->peerAddress()), connection->errorString()));
    }
}
