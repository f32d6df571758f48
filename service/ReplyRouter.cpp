#include "service/ReplyRouter.h"

#include "common/HostInfo.h"
#include "common/Log.h"
#include "service/DatagramEndpoints.h"
#include "service/Protocol.h"
#include "service/SenderLog.h"
#include "service/WebSocketEndpoint.h"
#include "store/Settings.h"

ReplyRouter::ReplyRouter(DatagramEndpoints &datagrams, WebSocketEndpoint &webSocket,
                         const OwnAddresses &own, Settings &settings, SenderLog &log)
    : m_datagrams(datagrams)
    , m_webSocket(webSocket)
    , m_own(own)
    , m_settings(settings)
    , m_log(log)
{}

void ReplyRouter::Process_Ack_CdkeyInfo(const QString &reply)
{
    const QByteArray payload = Protocol::encodeForWire(reply);
    m_webSocket.sendToAll(payload);
    m_datagrams.sendToGroupAndBroadcast(payload);
    if (isDebugLevel())
        DebugLog(u"Process_Ack_CdkeyInfo : " + Protocol::loggableReply(reply));
}

void ReplyRouter::answer(const QString &reply, ServiceStatus::Endpoint cameBy)
{
    const QByteArray payload = Protocol::encodeForWire(reply);
    const QString pc = addressee(reply);
    const bool webSocket = cameBy == ServiceStatus::Endpoint::WebSocket;
    if (webSocket)
        pc.isEmpty() ? m_webSocket.sendToAll(payload) : m_webSocket.sendTo(pc, payload);
    else
        sendDatagrams(pc, payload);
    if (m_log.allowStep(pc))
        DebugLog((webSocket ? u"Process_Ack_CdkeyInfo Websocket: " : u"Process_Ack_CdkeyInfo : ")
                 + Protocol::loggableReply(reply));
}

void ReplyRouter::sendDatagrams(const QString &pc, const QByteArray &payload)
{
    if (!pc.isEmpty() && m_settings.udpReplies() == Settings::UdpReplies::Direct)
        m_datagrams.sendToPc(QHostAddress(pc), payload);
    else
        m_datagrams.sendToGroupAndBroadcast(payload);
}

QString ReplyRouter::addressee(const QString &reply) const
{
    using namespace Protocol;
    const std::optional<QJsonObject> message = parseMessage(reply);
    QString ip = message ? memberText(*message, Member::Ip) : QString();
    // Only an address can be sent to; the server's own is no client's.
    if (QHostAddress(ip).protocol() != QAbstractSocket::IPv4Protocol || m_own.contains(ip))
        return {};
    return ip;
}
