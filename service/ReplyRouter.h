#pragma once

#include "service/ReplySink.h"

class DatagramEndpoints;
class MessageIntake;
class OwnAddresses;
class Settings;
class WebSocketEndpoint;

// Sends each reply by the route of the moment to the PC it names in "ip": to that PC's WebSocket
// connections while the last message from another host came over WebSocket, otherwise as
// datagrams, to the multicast group and as a UDP broadcast, or with "udp_replies=direct" to that
// PC alone. A reply that names no client PC (no "ip", or the server's own) goes to every
// WebSocket connection, or to the group and as a broadcast. The transport of the answered request
// plays no part.
class ReplyRouter final : public ReplySink
{
public:
    ReplyRouter(const MessageIntake &intake, DatagramEndpoints &datagrams,
                WebSocketEndpoint &webSocket, const OwnAddresses &own, Settings &settings);
    Q_DISABLE_COPY_MOVE(ReplyRouter)

    void Process_Ack_CdkeyInfo(const QString &reply) override;

private:
    // The client PC the reply is for, or empty when it is for every client.
    QString addressee(const QString &reply) const;

    const MessageIntake &m_intake;
    DatagramEndpoints &m_datagrams;
    WebSocketEndpoint &m_webSocket;
    const OwnAddresses &m_own;
    Settings &m_settings;
};
