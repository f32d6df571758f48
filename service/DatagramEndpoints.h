#pragma once

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

class MessageIntake;

// The two datagram transports: the multicast group 239.0.6.107 on port 1241 and UDP on port 1242.
// Received datagrams go to the intake; replies go to the group, then out as a UDP broadcast, or
// to one PC alone.
class DatagramEndpoints final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DatagramEndpoints)

public:
    static const QHostAddress MulticastGroup;
    static constexpr quint16 MulticastPort = 1241;
    static constexpr quint16 UdpPort = 1242;
    static constexpr int MulticastTtl = 10;
    static constexpr qint64 MaxDatagramSize = 8192;

    explicit DatagramEndpoints(MessageIntake &intake, QObject *parent = nullptr);

    // Each opens its socket anew, and throws Error when its port cannot be bound or the group
    // cannot be joined. The group's receiver hands its datagrams to
    // MessageIntake::IdIPMCastClientIPMCastRead, the one on port 1242 to IdUDPServerUDPRead.
    void openMulticastReceiver();
    void openUdpServer();
    // Leaves the group and joins it again, on the interface the routes now lead to. Throws Error
    // when it cannot be joined.
    void rejoinMulticastGroup();
    void closeMulticastReceiver();
    void closeUdpServer();

    // Through the sockets of the receivers. Throws Error when a send fails; a failed multicast
    // send skips the broadcast. While the multicast receiver is not a member of the group, only the
    // broadcast goes.
    void sendToGroupAndBroadcast(const QByteArray &payload);
    // Throws Error when the send fails.
    void sendBroadcast(const QByteArray &payload);
    // To one PC alone, on both ports the group and the broadcast reach it on, each from the same
    // socket as those. Throws Error when a send fails; a failed first send skips the second.
    void sendToPc(const QHostAddress &pc, const QByteArray &payload);

private:
    // Joins the group; false with the reason in m_joinError.
    bool joinGroup();
    void readPending(QUdpSocket &socket,
                     void (MessageIntake::*handler)(const QByteArray &, const QString &));

    MessageIntake &m_intake;
    QUdpSocket m_multicastReceiver;
    bool m_joined = false; // the multicast receiver is a member of the group
    QString m_joinError;   // why the last join failed
    QUdpSocket m_udpServer;
};
