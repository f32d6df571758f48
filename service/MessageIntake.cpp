#include "service/MessageIntake.h"

#include "common/HostInfo.h"
#include "common/Log.h"
#include "common/TickSource.h"
#include "service/Protocol.h"
#include "service/ReceiveQueue.h"
#include "store/Settings.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

// The tag a transport's records carry and the names its log lines use.
struct MessageIntake::Transport
{
    QString tag;
    QString textLine;  // followed by the message text
    QString exitName;  // repeats and refused senders
    QString errorLine; // followed by the error
};

MessageIntake::MessageIntake(ReceiveQueue &queue, const TickSource &clock, const OwnAddresses &own,
                             Settings &settings)
    : m_queue(queue)
    , m_clock(clock)
    , m_own(own)
    , m_settings(settings)
    , m_logBudget(clock, LogLinesPerSecond, 1000)
    , m_listRequests(clock, 1, RepeatWindowMs)
{}

void MessageIntake::IdIPMCastClientIPMCastRead(const QByteArray &datagram, const QString &sender)
{
    static const Transport multicast{u"multicast"_s, u"IdIPMCastClientIPMCastRead : "_s,
                                     u"IdIPMCastClientIPMCastRead"_s, u"IPMCastRead : "_s};
    const QString own = m_own.primary();
    if (m_own.contains(sender)) {
        logReceived(sender, u"IdIPMCastClientIPMCastRead In: %1, %2 Exit"_s.arg(sender, own));
        m_dropped.note(DroppedMessages::Reason::OwnTraffic);
        return;
    }
    if (isForeign(sender))
        return;
    logReceived(sender, u"IdIPMCastClientIPMCastRead : %1, %2"_s.arg(sender, own));
    // Only a real client's message turns UDP service off: one stray byte to the group must not.
    take(multicast, Protocol::decodeDatagram(datagram), sender, [this] {
        m_multiCastEnable = true;
        m_webSocketMode = false;
    });
}

void MessageIntake::IdUDPServerUDPRead(const QByteArray &datagram, const QString &sender)
{
    static const Transport udp{u"broadcast"_s, u"IdUDPServerUDPRead : "_s, u"IdUDPServerUDPRead"_s,
                               u"UDPRead : "_s};
    const QString own = m_own.primary();
    if (m_own.contains(sender)) {
        logReceived(sender, u"IdUDPServer1UDPRead In: %1, %2, [Exit] MultiCast Enable %3"_s.arg(
                                sender, own, boolText(m_multiCastEnable)));
        m_dropped.note(DroppedMessages::Reason::OwnTraffic);
        return;
    }
    if (m_multiCastEnable) {
        m_dropped.note(DroppedMessages::Reason::UdpAfterMulticast);
        return;
    }
    if (isForeign(sender))
        return;
    logReceived(sender, u"IdUDPServer1UDPRead : %1, %2, MultiCast Enable %3"_s.arg(
                            sender, own, boolText(false)));
    take(udp, Protocol::decodeDatagram(datagram), sender, [this] { m_webSocketMode = false; });
}

void MessageIntake::WebSocketServerTextReceived(const QString &text, const QString &sender)
{
    static const Transport webSocket{u"websocket"_s, u"WebSocketServerTextReceived : "_s,
                                     u"WebSocketServerTextReceived"_s,
                                     u"WebSocketServerTextReceived : "_s};
    const QString own = m_own.primary();
    if (m_own.contains(sender)) {
        logReceived(sender, u"WebSocketServerTextReceived In: %1, %2 Exit"_s.arg(sender, own));
        m_dropped.note(DroppedMessages::Reason::OwnTraffic);
        return;
    }
    if (isForeign(sender))
        return;
    logReceived(sender, u"WebSocketServerTextReceived : %1, %2"_s.arg(sender, own));
    // Junk, or a message that names another PC, must not pull the replies over to WebSocket.
    take(webSocket, text, sender, [this] { m_webSocketMode = true; });
}

void MessageIntake::logLeftOutLines()
{
    const QList<std::pair<QString, quint64>> leftOut = m_logBudget.takeLeftOut();
    for (const auto &[sender, count] : leftOut)
        DebugLog(u"Receive log : %1 lines about %2 left out, more than %3 a second"_s.arg(count)
                     .arg(sender)
                     .arg(LogLinesPerSecond));
}

bool MessageIntake::isForeign(const QString &sender)
{
    const AddressRanges networks = m_settings.clientNetworks();
    if (networks.isEmpty() || networks.contains(sender))
        return false;
    logReceived(sender, u"Exit: %1 is outside client_networks"_s.arg(sender));
    m_dropped.note(DroppedMessages::Reason::ForeignNetwork);
    return true;
}

void MessageIntake::logReceived(const QString &sender, const QString &line)
{
    if (m_logBudget.allow(sender))
        DebugLog(line);
}

void MessageIntake::take(const Transport &transport, const QString &text, const QString &sender,
                         const std::function<void()> &accepted)
{
    using namespace Protocol;
    try {
        logReceived(sender, transport.textLine + maskSecrets(text));
        const std::optional<QJsonObject> message = parseMessage(text);
        if (!message)
            throw std::runtime_error("the message is not a JSON object");

        const QString command = memberText(*message, Member::Command);
        const QString ip = memberText(*message, Member::Ip);
        if (ip != sender) {
            logReceived(sender, u"%1 Sender: %2, %3 Exit"_s.arg(transport.exitName, sender, ip));
            m_dropped.note(DroppedMessages::Reason::WrongSender);
            return;
        }
        if (accepted)
            accepted();
        if ((command == Command::QueryCdkey || command == Command::QueryLoginId)
            && isRepeat(transport, sender)) {
            m_dropped.note(DroppedMessages::Reason::Repeat);
            return;
        }
        // The whole key list is large: one a second is all a client needs.
        if (command == Command::QueryCdkeyList && isListRepeat(sender)) {
            logReceived(sender,
                        u"%1 Exit: %2, key list within a second"_s.arg(transport.exitName, sender));
            m_dropped.note(DroppedMessages::Reason::KeyListRepeat);
            return;
        }
        if (!m_queue.append({transport.tag, text})) {
            logReceived(sender, u"%1 Queue full: %2 Exit"_s.arg(transport.exitName, sender));
            m_dropped.note(DroppedMessages::Reason::QueueFull);
        }
    } catch (const std::exception &error) {
        logReceived(sender, transport.errorLine + QString::fromUtf8(error.what()));
        m_dropped.note(DroppedMessages::Reason::Malformed);
    }
}

bool MessageIntake::isRepeat(const Transport &transport, const QString &sender)
{
    const std::lock_guard lock(m_lastQueryMutex);
    const quint32 now = m_clock.ticks();
    const quint32 since = ticksBetween(m_lastQueryTick, now);
    bool repeat = false;
    if (since < RepeatWindowMs) {
        logReceived(
            sender,
            u"%1 Exit: %2, %3, %4"_s.arg(transport.exitName, sender, m_lastQueryIP).arg(since));
        repeat = sender == m_lastQueryIP;
    }
    // Every query moves the window, so a client repeating itself keeps it shut.
    m_lastQueryIP = sender;
    m_lastQueryTick = now;
    return repeat;
}

bool MessageIntake::isListRepeat(const QString &sender)
{
    const std::lock_guard lock(m_lastQueryMutex);
    return !m_listRequests.allow(sender);
}
