#pragma once

#include "service/DroppedMessages.h"
#include "service/LineBudget.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

class OwnAddresses;
class ReceiveQueue;
class SenderLog;
class Settings;
class TickSource;

// What the three receive handlers do with a message before it is queued: drop the server's own
// traffic and, unparsed, whatever comes from outside the cafe's networks; check that the sender is
// who the message says it is; drop a PC's repeated query within one second and a key-list request
// within a second of its last; and queue the rest for the dispatcher, read once (TRecvData) with
// the transport it came by. A PC that speaks multicast sends its requests by UDP too: from its
// first multicast message on, its UDP datagrams are ignored, and nobody else's. Called on the
// thread that owns the settings; the queue is the only hand-over to the dispatcher. Received text
// is logged at the debug level with its keys and passwords masked, the drops at either, within the
// sender's budget of the log.
class MessageIntake final
{
public:
    MessageIntake(ReceiveQueue &queue, const TickSource &clock, const OwnAddresses &own,
                  Settings &settings, SenderLog &log);
    Q_DISABLE_COPY_MOVE(MessageIntake)

    static constexpr quint32 RepeatWindowMs = 1000;
    // The PCs remembered as speaking multicast; beyond, a new one's UDP is still taken. Made-up
    // senders must not grow the server without end.
    static constexpr qsizetype MaxMulticastPcs = 65536;

    // `sender` is the remote address the transport reports, as dotted-decimal text.
    void IdIPMCastClientIPMCastRead(const QByteArray &datagram, const QString &sender);
    void IdUDPServerUDPRead(const QByteArray &datagram, const QString &sender);
    void WebSocketServerTextReceived(const QString &text, const QString &sender);

    // Whether the PC has sent a multicast message that parsed and named it: its UDP datagrams
    // are duplicates then, and ignored.
    bool multiCastEnable(const QString &pc) const;
    // Those PCs, in the order they first spoke multicast.
    QStringList multicastPcs() const;

    // The log of what the senders did, within their budgets: the endpoints' lines about a
    // connection count against its address too.
    SenderLog &log() { return m_log; }

    // What was thrown away here, and by the dispatcher, by why. Safe from any thread.
    DroppedMessages &dropped() { return m_dropped; }
    const DroppedMessages &dropped() const { return m_dropped; }

private:
    struct Transport;
    // `accepted` runs once the message has parsed and its sender is who it says it is.
    void take(const Transport &transport, const QString &text, const QString &sender,
              const std::function<void()> &accepted = {});
    bool isRepeat(const Transport &transport, const QString &sender);
    bool isListRepeat(const QString &sender);
    bool isForeign(const QString &sender);
    void noteMulticast(const QString &sender);

    ReceiveQueue &m_queue;
    const TickSource &m_clock;
    const OwnAddresses &m_own;
    Settings &m_settings;
    SenderLog &m_log;
    DroppedMessages m_dropped;
    mutable std::mutex m_mutex;            // the state below
    QHash<QString, quint32> m_lastQueries; // sender -> tick of its last query
    qsizetype m_pruneQueriesAbove;         // past this many senders, those out of their second go
    LineBudget m_listRequests;             // one key-list request a second per sender
    QSet<QString> m_multicastPcs;
    QStringList m_multicastOrder;
};
