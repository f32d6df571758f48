#include "service/ReplyRouter.h"

#include "common/Log.h"
#include "service/DatagramEndpoints.h"
#include "service/MessageIntake.h"
#include "service/Protocol.h"
#include "service/WebSocketEndpoint.h"

ReplyRouter::ReplyRouter(const MessageIntake &intake, DatagramEndpoints &datagrams,
                         WebSocketEndpoint &webSocket)
    : m_intake(intake)
    , m_datagrams(datagrams)
    , m_webSocket(webSocket)
{}

void ReplyRouter::Process_Ack_CdkeyInfo(const QString &reply)
{
    const QByteArray payload = Protocol::encodeForWire(reply);
    if (m_intake.webSocketMode()) {
        m_webSocket.sendToAll(payload);
        DebugLog(u"Process_Ack_CdkeyInfo Websocket: " + Protocol::loggableReply(reply));
    } else {
        m_datagrams.sendToGroupAndBroadcast(payload);
        DebugLog(u"Process_Ack_CdkeyInfo : " + Protocol::loggableReply(reply));
    }
}
