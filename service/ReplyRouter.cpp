/*
 * Turns a reply into wire bytes once and picks the transport and the reach for it. answer() first
 * reduces the addressee to an address it can send to, or to nothing; an empty one widens the send
 * to every client of that transport. Only then is the log asked, so a send that throws leaves no
 * line.
 */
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

void ReplyRouter::Process_Ack_CdkeyInfo(const QString &message)
{
    const QByteArray payload = Protocol::encodeForWire(message);
    m_webSocket.sendToAll(payload);
    m_datagrams.sendToGroupAndBroadcast(payload);
    if (isDebugLevel())
        DebugLog(u"Process_Ack_CdkeyInfo : " + Protocol::loggableReply(message));
}

void ReplyRouter::answer(const Reply &reply)
{
    const QByteArray payload = Protocol::encodeForWire(reply.text());
    const QString pc = addressee(reply);
    // Every transport but WebSocket, multicast and UDP alike, is answered through sendDatagrams().
    const bool webSocket = reply.cameBy == ServiceStatus::Endpoint::WebSocket;
    if (webSocket)
        pc.isEmpty() ? m_webSocket.sendToAll(payload) : m_webSocket.sendTo(pc, payload);
    else
        sendDatagrams(pc, payload);
    // Replies without a usable addressee share one log budget, that of the empty sender.
    if (m_log.allowStep(pc))
        DebugLog((webSocket ? u"Process_Ack_CdkeyInfo Websocket: " : u"Process_Ack_CdkeyInfo : ")
                 + reply.loggable());
}

void ReplyRouter::sendDatagrams(const QString &pc, const QByteArray &payload)
{
    // The setting is read for each reply, and Direct has no effect when there is no single PC to
    // name.
    if (!pc.isEmpty() && m_settings.udpReplies() == Settings::UdpReplies::Direct)
        m_datagrams.sendToPc(QHostAddress(pc), payload);
    else
        m_datagrams.sendToGroupAndBroadcast(payload);
}

QString ReplyRouter::addressee(const Reply &reply) const
{
    // Only an address can be sent to; the server's own is no client's.
    const QString &ip = reply.addressee;
    // Text that is no address and IPv6 both fail the protocol test: "abc" and "::1" give an empty
    // result, so the reply goes to all clients of its transport.
    if (QHostAddress(ip).protocol() != QAbstractSocket::IPv4Protocol || m_own.contains(ip))
        return {};
    return ip;
}
