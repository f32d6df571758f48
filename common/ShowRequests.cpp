#include "common/ShowRequests.h"

#include "common/PeerUser.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Request = QByteArrayLiteral("show\n");
// A request is one short line: a peer that sends more than this without ending its line sends
// no request, and nothing more of it is read.
constexpr qint64 RequestLimit = 16;
// A peer that has not sent its line by then is dropped, so no connection stays open for long.
constexpr std::chrono::seconds ReadTimeout{2};

void drop(QLocalSocket *peer)
{
    peer->abort();
    peer->deleteLater();
}

} // namespace

ShowRequests::ShowRequests(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(m_server, &QLocalServer::newConnection, this, &ShowRequests::acceptPending);
}

bool ShowRequests::listen(const QString &name)
{
    return m_server->listen(socketName(name));
}

QString ShowRequests::errorString() const
{
    return m_server->errorString();
}

QString ShowRequests::socketName(const QString &name)
{
    return name + u" show"_s;
}

bool ShowRequests::send(const QString &name, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    QLocalSocket server;
    server.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    server.connectToServer(socketName(name), QIODevice::WriteOnly);
    if (!server.waitForConnected(int(deadline.remainingTime()))
        || !peerIsSameUser(server.socketDescriptor()))
        return false;
    server.write(Request);
    while (server.bytesToWrite() > 0) {
        if (!server.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

void ShowRequests::acceptPending()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(peer->socketDescriptor())) {
            drop(peer);
            continue;
        }
        peer->setReadBufferSize(RequestLimit);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readRequest(peer); });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QTimer::singleShot(ReadTimeout, peer, [peer] { drop(peer); });
    }
}

void ShowRequests::readRequest(QLocalSocket *peer)
{
    if (!peer->canReadLine() && peer->bytesAvailable() < RequestLimit)
        return; // the line is still on its way
    if (peer->readLine(RequestLimit) == Request)
        Q_EMIT showRequested();
    drop(peer);
}
