#include "service/DatagramEndpoints.h"

#include "common/Errors.h"
#include "common/HostInfo.h"
#include "service/MessageIntake.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QVariant>

#include <cerrno>

using namespace Qt::StringLiterals;

const QHostAddress DatagramEndpoints::MulticastGroup(u"239.0.6.107"_s);

namespace {

constexpr auto SharedBinding = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

void bindShared(QUdpSocket &socket, quint16 port, const QString &what)
{
    // Datagrams on the LAN never go through a proxy; asking for one costs a look-up.
    socket.setProxy(QNetworkProxy::NoProxy);
    if (!socket.bind(QHostAddress::AnyIPv4, port, SharedBinding))
        throw Error(
            u"%1 cannot bind UDP port %2: %3"_s.arg(what).arg(port).arg(socket.errorString()));
}

} // namespace

DatagramEndpoints::DatagramEndpoints(MessageIntake &intake, QObject *parent)
    : QObject(parent)
    , m_intake(intake)
{
    connect(&m_multicastReceiver, &QUdpSocket::readyRead, this, [this] {
        readPending(m_multicastReceiver, &MessageIntake::IdIPMCastClientIPMCastRead);
    });
    connect(&m_udpServer, &QUdpSocket::readyRead, this,
            [this] { readPending(m_udpServer, &MessageIntake::IdUDPServerUDPRead); });
}

void DatagramEndpoints::openMulticastReceiver()
{
    const QString what = u"The multicast receiver"_s;
    // A try that failed to join, or a reply sent meanwhile, may have left the socket bound.
    closeMulticastReceiver();
    bindShared(m_multicastReceiver, MulticastPort, what);
    m_joined = joinGroup();
    if (!m_joined)
        throw Error(u"%1 cannot join %2: %3"_s.arg(what, MulticastGroup.toString(), m_joinError));
    // The same socket sends the replies to the group: from port 1241, and never back to this
    // host.
    m_multicastReceiver.setSocketOption(QAbstractSocket::MulticastTtlOption,
                                        QVariant(MulticastTtl));
    m_multicastReceiver.setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(0));
}

void DatagramEndpoints::rejoinMulticastGroup()
{
    // The interface of the old membership may be gone; leaving it may fail for that.
    m_multicastReceiver.leaveMulticastGroup(MulticastGroup);
    m_joined = joinGroup();
    if (!m_joined)
        throw Error(u"The multicast receiver cannot join %1 again: %2"_s.arg(
            MulticastGroup.toString(), m_joinError));
}

bool DatagramEndpoints::joinGroup()
{
    errno = 0;
    if (m_multicastReceiver.joinMulticastGroup(MulticastGroup))
        return true;
    // Qt names only two reasons and calls the rest "Unknown error"; the system's is the one to
    // read (no route for multicast: "No such device").
    const int reason = errno;
    m_joinError = m_multicastReceiver.error() == QAbstractSocket::UnknownSocketError && reason != 0
                      ? qt_error_string(reason)
                      : m_multicastReceiver.errorString();
    return false;
}

void DatagramEndpoints::openUdpServer()
{
    m_udpServer.close();
    bindShared(m_udpServer, UdpPort, u"The UDP server"_s);
}

void DatagramEndpoints::closeMulticastReceiver()
{
    m_joined = false;
    m_multicastReceiver.close();
}

void DatagramEndpoints::closeUdpServer()
{
    m_udpServer.close();
}

void DatagramEndpoints::readPending(QUdpSocket &socket,
                                    void (MessageIntake::*handler)(const QByteArray &,
                                                                   const QString &))
{
    while (socket.hasPendingDatagrams()) {
        if (socket.pendingDatagramSize() > MaxDatagramSize) {
            char discard = 0; // larger than any message: not accepted
            socket.readDatagram(&discard, 1);
            m_intake.dropped().note(DroppedMessages::Reason::Oversize);
            continue;
        }
        const QNetworkDatagram datagram = socket.receiveDatagram(MaxDatagramSize);
        (m_intake.*handler)(datagram.data(), addressText(datagram.senderAddress()));
    }
}

void DatagramEndpoints::sendToGroupAndBroadcast(const QByteArray &payload)
{
    // Without the membership the group cannot be reached: no route leads there yet.
    if (m_joined
        && m_multicastReceiver.writeDatagram(payload, MulticastGroup, MulticastPort)
               != payload.size())
        throw Error(u"Multicast send failed: %1"_s.arg(m_multicastReceiver.errorString()));
    sendBroadcast(payload);
}

void DatagramEndpoints::sendToPc(const QHostAddress &pc, const QByteArray &payload)
{
    for (const auto &[socket, port] :
         {std::pair{&m_multicastReceiver, MulticastPort}, std::pair{&m_udpServer, UdpPort}}) {
        if (socket->writeDatagram(payload, pc, port) != payload.size())
            throw Error(u"Send to %1 port %2 failed: %3"_s.arg(pc.toString())
                            .arg(port)
                            .arg(socket->errorString()));
    }
}

void DatagramEndpoints::sendBroadcast(const QByteArray &payload)
{
    if (m_udpServer.writeDatagram(payload, QHostAddress::Broadcast, UdpPort) != payload.size())
        throw Error(u"Broadcast send failed: %1"_s.arg(m_udpServer.errorString()));
}
