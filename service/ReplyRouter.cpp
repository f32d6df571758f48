#include "service/ReplyRouter.h"

#include "common/HostInfo.h"
#include "common/Log.h"
#include "service/DatagramEndpoints.h"
#include "service/MessageIntake.h"
#include "service/Protocol.h"
#include "service/WebSocketEndpoint.h"
#include "store/Settings.h"

ReplyRouter::ReplyRouter(const MessageIntake &intake, DatagramEndpoints &datagrams,
                         WebSocketEndpoint &webSocket, const OwnAddresses &own, Settings &settings)
    : m_intake(intake)
    , m_datagrams(datagrams)
    , m_webSocket(webSocket)
    , m_own(own)
    , m_settings(settings)
{}

void ReplyRouter::Process_Ack_CdkeyInfo(const QString &reply)
{
    const QByteArray payload = Protocol::encodeForWire(reply);
    const QString pc = addressee(reply);
    if (m_intake.webSocketMode()) {
        pc.isEmpty() ? m_webSocket.sendToAll(payload) : m_webSocket.sendTo(pc, payload);
        DebugLog(u"Process_Ack_CdkeyInfo Websocket: " + Protocol::loggableReply(reply));
        return;
    }
    if (!pc.isEmpty() && m_settings.udpReplies() == Settings::UdpReplies::Direct)
        m_datagrams.sendToPc(QHostAddress(pc), payload);
    else
        m_datagrams.sendToGroupAndBroadcast(payload);
    DebugLog(u"Process_Ack_CdkeyInfo : " + Protocol::loggableReply(reply));
}

QString ReplyRouter::addressee(const QString &reply) const
{
    using namespace Protocol;
    const std::optional<QJsonObject> message = parseMessage(reply);
    QString ip = message ? memberText(*message, Member::Ip) : QString();
    // Only an address can be sent to; the test message names the server itself.
    if (QHostAddress(ip).protocol() != QAbstractSocket::IPv4Protocol || m_own.contains(ip))
        return {};
    return ip;
}
