#pragma once

#include "service/ReplySink.h"

class DatagramEndpoints;
class MessageIntake;
class WebSocketEndpoint;

// Sends each reply by the route of the moment: to every WebSocket connection while the last
// message from another host came over WebSocket, otherwise to the multicast group and then as a
// UDP broadcast. The transport of the answered request plays no part.
class ReplyRouter final : public ReplySink
{
public:
    ReplyRouter(const MessageIntake &intake, DatagramEndpoints &datagrams,
                WebSocketEndpoint &webSocket);
    Q_DISABLE_COPY_MOVE(ReplyRouter)

    void Process_Ack_CdkeyInfo(const QString &reply) override;

private:
    const MessageIntake &m_intake;
    DatagramEndpoints &m_datagrams;
    WebSocketEndpoint &m_webSocket;
};
