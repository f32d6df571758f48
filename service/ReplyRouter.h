#pragma once

#include "service/ReplySink.h"

class DatagramEndpoints;
class OwnAddresses;
class SenderLog;
class Settings;
class WebSocketEndpoint;

// Sends each reply back the way its request came, to the PC it answers: a request that came
// by WebSocket to that PC's WebSocket connections; one that came as a datagram as datagrams, to
// the multicast group and as a UDP broadcast, or with "udp_replies=direct" to that PC alone. So
// what one PC sends never moves another PC's replies. A message that answers no request (the test
// message) goes to every WebSocket connection and to the group and as a broadcast. A reply is a
// step of the log, at the debug level, within its PC's budget.
class ReplyRouter final : public ReplySink
{
public:
    ReplyRouter(DatagramEndpoints &datagrams, WebSocketEndpoint &webSocket, const OwnAddresses &own,
                Settings &settings, SenderLog &log);
    Q_DISABLE_COPY_MOVE(ReplyRouter)

    // Sends a message that answers no request (the test message), compact JSON text, to every
    // client. Throws when the send fails.
    void Process_Ack_CdkeyInfo(const QString &message);
    void answer(const Reply &reply) override;

private:
    // The client PC the reply can be sent to, or empty when it names none.
    QString addressee(const Reply &reply) const;
    void sendDatagrams(const QString &pc, const QByteArray &payload);

    DatagramEndpoints &m_datagrams;
    WebSocketEndpoint &m_webSocket;
    const OwnAddresses &m_own;
    Settings &m_settings;
    SenderLog &m_log;
};
