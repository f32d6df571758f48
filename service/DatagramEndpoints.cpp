#include "service/DatagramEndpoints.h"

#include "common/Errors.h"
#include "common/HostInfo.h"
#include "service/MessageIntake.h"

#include <QNetworkDatagram>
#include <QVariant>

const QHostAddress DatagramEndpoints::MulticastGroup(QStringLiteral("239.0.6.107"));

namespace {

constexpr auto SharedBinding = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

void bindShared(QUdpSocket &socket, quint16 port, const QString &what)
{
    if (!socket.bind(QHostAddress::AnyIPv4, port, SharedBinding))
        throw Error(QStringLiteral("%1 cannot bind UDP port %2: %3")
                        .arg(what)
                        .arg(port)
                        .arg(socket.errorString()));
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

void DatagramEndpoints::startMulticastReceiver()
{
    const QString what = QStringLiteral("The multicast receiver");
    bindShared(m_multicastReceiver, MulticastPort, what);
    if (!m_multicastReceiver.joinMulticastGroup(MulticastGroup))
        throw Error(QStringLiteral("%1 cannot join %2: %3")
                        .arg(what, MulticastGroup.toString(), m_multicastReceiver.errorString()));
}

void DatagramEndpoints::startUdpServer()
{
    bindShared(m_udpServer, UdpPort, QStringLiteral("The UDP server"));
}

void DatagramEndpoints::stop()
{
    m_multicastReceiver.close();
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
            continue;
        }
        const QNetworkDatagram datagram = socket.receiveDatagram(MaxDatagramSize);
        (m_intake.*handler)(datagram.data(), addressText(datagram.senderAddress()));
    }
}

void DatagramEndpoints::sendToGroupAndBroadcast(const QByteArray &payload)
{
    // Opened for each reply, as the sender also sits on port 1241 and should not collect the
    // group's traffic in between.
    QUdpSocket sender;
    bindShared(sender, MulticastPort, QStringLiteral("The multicast sender"));
    sender.setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(MulticastTtl));
    sender.setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(0));
    if (sender.writeDatagram(payload, MulticastGroup, MulticastPort) != payload.size())
        throw Error(QStringLiteral("Multicast send failed: %1").arg(sender.errorString()));
    sendBroadcast(payload);
}

void DatagramEndpoints::sendBroadcast(const QByteArray &payload)
{
    if (m_udpServer.writeDatagram(payload, QHostAddress::Broadcast, UdpPort) != payload.size())
        throw Error(QStringLiteral("Broadcast send failed: %1").arg(m_udpServer.errorString()));
}
