#include "service/MessageIntake.h"

#include "common/HostInfo.h"
#include "common/Log.h"
#include "common/TickSource.h"
#include "service/Protocol.h"
#include "service/ReceiveQueue.h"
#include "service/SenderLog.h"
#include "store/Settings.h"

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Past this many senders, those whose last query is older than the window are forgotten, so that
// the table stays as small as the LAN however many addresses a sender makes up.
constexpr qsizetype PruneQueriesAbove = 1024;

} // namespace

// The transport's records and the names its log lines use.
struct MessageIntake::Transport
{
    ServiceStatus::Endpoint endpoint;
    QString textLine;  // followed by the message text
    QString exitName;  // repeats and refused senders
    QString errorLine; // followed by the error
};

MessageIntake::MessageIntake(ReceiveQueue &queue, const TickSource &clock, const OwnAddresses &own,
                             Settings &settings, SenderLog &log)
    : m_queue(queue)
    , m_clock(clock)
    , m_own(own)
    , m_settings(settings)
    , m_log(log)
    , m_pruneQueriesAbove(PruneQueriesAbove)
    , m_listRequests(clock, 1, RepeatWindowMs)
{}

void MessageIntake::IdIPMCastClientIPMCastRead(const QByteArray &datagram, const QString &sender)
{
    static const Transport multicast{ServiceStatus::Endpoint::Multicast,
                                     u"IdIPMCastClientIPMCastRead : "_s,
                                     u"IdIPMCastClientIPMCastRead"_s, u"IPMCastRead : "_s};
    const QString own = m_own.primary();
    // The server's own traffic is its replies coming back: a step, as the rest of the handling.
    if (m_own.contains(sender)) {
        if (m_log.allowStep(sender))
            DebugLog(u"IdIPMCastClientIPMCastRead In: %1, %2 Exit"_s.arg(sender, own));
        m_dropped.note(DroppedMessages::Reason::OwnTraffic);
        return;
    }
    if (isForeign(sender))
        return;
    if (m_log.allowStep(sender))
        DebugLog(u"IdIPMCastClientIPMCastRead : %1, %2"_s.arg(sender, own));
    // Only a real client's message makes its UDP copies duplicates: one stray byte must not.
    take(multicast, Protocol::decodeDatagram(datagram), sender,
         [this, sender] { noteMulticast(sender); });
}

void MessageIntake::IdUDPServerUDPRead(const QByteArray &datagram, const QString &sender)
{
    static const Transport udp{ServiceStatus::Endpoint::Udp, u"IdUDPServerUDPRead : "_s,
                               u"IdUDPServerUDPRead"_s, u"UDPRead : "_s};
    const QString own = m_own.primary();
    if (m_own.contains(sender)) {
        if (m_log.allowStep(sender))
            DebugLog(u"IdUDPServer1UDPRead In: %1, %2, [Exit] MultiCast Enable %3"_s.arg(
                sender, own, boolText(multiCastEnable(sender))));
        m_dropped.note(DroppedMessages::Reason::OwnTraffic);
        return;
    }
    if (multiCastEnable(sender)) {
        m_dropped.note(DroppedMessages::Reason::UdpAfterMulticast);
        return;
    }
    if (isForeign(sender))
        return;
    if (m_log.allowStep(sender))
        DebugLog(u"IdUDPServer1UDPRead : %1, %2, MultiCast Enable %3"_s.arg(sender, own,
                                                                            boolText(false)));
    take(udp, Protocol::decodeDatagram(datagram), sender);
}

void MessageIntake::WebSocketServerTextReceived(const QString &text, const QString &sender)
{
    static const Transport webSocket{
        ServiceStatus::Endpoint::WebSocket, u"WebSocketServerTextReceived : "_s,
        u"WebSocketServerTextReceived"_s, u"WebSocketServerTextReceived : "_s};
    const QString own = m_own.primary();
    if (m_own.contains(sender)) {
        if (m_log.allowStep(sender))
            DebugLog(u"WebSocketServerTextReceived In: %1, %2 Exit"_s.arg(sender, own));
        m_dropped.note(DroppedMessages::Reason::OwnTraffic);
        return;
    }
    if (isForeign(sender))
        return;
    if (m_log.allowStep(sender))
        DebugLog(u"WebSocketServerTextReceived : %1, %2"_s.arg(sender, own));
    take(webSocket, text, sender);
}

bool MessageIntake::multiCastEnable(const QString &pc) const
{
    const std::lock_guard lock(m_mutex);
    return m_multicastPcs.contains(pc);
}

QStringList MessageIntake::multicastPcs() const
{
    const std::lock_guard lock(m_mutex);
    return m_multicastOrder;
}

void MessageIntake::noteMulticast(const QString &sender)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_multicastPcs.contains(sender) || m_multicastPcs.size() >= MaxMulticastPcs)
            return;
        m_multicastPcs.insert(sender);
        m_multicastOrder.append(sender);
    }
    DebugLog(u"IdIPMCastClientIPMCastRead : %1 speaks multicast; its UDP datagrams are ignored "
             "from now on"_s.arg(sender));
}

bool MessageIntake::isForeign(const QString &sender)
{
    const AddressRanges networks = m_settings.clientNetworks();
    if (networks.isEmpty() || networks.contains(sender))
        return false;
    m_log.write(sender, u"Exit: %1 is outside client_networks"_s.arg(sender));
    m_dropped.note(DroppedMessages::Reason::ForeignNetwork);
    return true;
}

void MessageIntake::take(const Transport &transport, const QString &text, const QString &sender,
                         const std::function<void()> &accepted)
{
    using namespace Protocol;
    try {
        if (m_log.allowStep(sender))
            DebugLog(transport.textLine + maskSecrets(text));
        std::optional<TRecvData> message = TRecvData::read(transport.endpoint, text);
        if (!message)
            throw std::runtime_error("the message is not a JSON object");

        if (message->ip != sender) {
            m_log.write(sender, u"%1 Sender: %2, %3 Exit"_s.arg(transport.exitName, sender,
                                                                message->ip.left(LoggedChars)));
            m_dropped.note(DroppedMessages::Reason::WrongSender);
            return;
        }
        if (accepted)
            accepted();
        const QString &command = message->command;
        if ((command == Command::QueryCdkey || command == Command::QueryLoginId)
            && isRepeat(transport, sender)) {
            m_dropped.note(DroppedMessages::Reason::Repeat);
            return;
        }
        // The whole key list is large: one a second is all a client needs. A repeat is the
        // client's way of asking: a step.
        if (command == Command::QueryCdkeyList && isListRepeat(sender)) {
            if (m_log.allowStep(sender))
                DebugLog(
                    u"%1 Exit: %2, key list within a second"_s.arg(transport.exitName, sender));
            m_dropped.note(DroppedMessages::Reason::KeyListRepeat);
            return;
        }
        if (!m_queue.append(std::move(*message))) {
            m_log.write(sender, u"%1 Queue full: %2 Exit"_s.arg(transport.exitName, sender));
            m_dropped.note(DroppedMessages::Reason::QueueFull);
        }
    } catch (const std::exception &error) {
        m_log.write(sender, transport.errorLine + QString::fromUtf8(error.what()));
        m_dropped.note(DroppedMessages::Reason::Malformed);
    }
}

bool MessageIntake::isRepeat(const Transport &transport, const QString &sender)
{
    const std::lock_guard lock(m_mutex);
    const quint32 now = m_clock.ticks();
    if (m_lastQueries.size() > m_pruneQueriesAbove) {
        m_lastQueries.removeIf(
            [&](const auto &entry) { return ticksBetween(entry.value(), now) >= RepeatWindowMs; });
        // Many senders within their second: the next look waits until there are twice as many,
        // so that a query costs the same however many PCs ask.
        m_pruneQueriesAbove = std::max(PruneQueriesAbove, 2 * m_lastQueries.size());
    }
    // Each sender has a window of its own: two PCs, or two addresses of one, taking turns do
    // not open each other's.
    const auto last = m_lastQueries.constFind(sender);
    const bool repeat = last != m_lastQueries.cend() && ticksBetween(*last, now) < RepeatWindowMs;
    if (repeat && m_log.allowStep(sender))
        DebugLog(u"%1 Exit: %2, %3, %4"_s.arg(transport.exitName, sender, sender)
                     .arg(ticksBetween(*last, now)));
    // Every query moves the window, so a client repeating itself keeps it shut.
    m_lastQueries.insert(sender, now);
    return repeat;
}

bool MessageIntake::isListRepeat(const QString &sender)
{
    const std::lock_guard lock(m_mutex);
    return !m_listRequests.allow(sender);
}
