#pragma once

#include "service/DroppedMessages.h"
#include "service/LineBudget.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class OwnAddresses;
class ReceiveQueue;
class Settings;
class TickSource;

// What the three receive handlers do with a message before it is queued: drop the server's own
// traffic and, unparsed, whatever comes from outside the cafe's networks; check that the sender is
// who the message says it is and only then keep the mode flags; drop a repeated query within one
// second and a key-list request within a second of the sender's last; and queue the rest for the
// dispatcher. Called on the thread that owns the settings; the queue is the only hand-over to the
// dispatcher. Received text is logged with its keys and passwords masked, and only so much of it
// per sender that one PC cannot flood the log.
class MessageIntake final
{
public:
    MessageIntake(ReceiveQueue &queue, const TickSource &clock, const OwnAddresses &own,
                  Settings &settings);
    Q_DISABLE_COPY_MOVE(MessageIntake)

    static constexpr quint32 RepeatWindowMs = 1000;
    // Receive lines about one sender a second; the rest are counted by logLeftOutLines.
    static constexpr int LogLinesPerSecond = 20;

    // `sender` is the remote address the transport reports, as dotted-decimal text.
    void IdIPMCastClientIPMCastRead(const QByteArray &datagram, const QString &sender);
    void IdUDPServerUDPRead(const QByteArray &datagram, const QString &sender);
    void WebSocketServerTextReceived(const QString &text, const QString &sender);

    // On from the first multicast message of another host that parses and names its sender, to
    // the end of the run; UDP requests are ignored from then on.
    bool multiCastEnable() const { return m_multiCastEnable; }
    // True when the last message taken up from another host, parsed and from the sender it names,
    // came over WebSocket: replies then go to the WebSocket connections only.
    bool webSocketMode() const { return m_webSocketMode; }

    // One line for each sender whose receive lines were left out since the last call, with how
    // many; the owner calls it once a second.
    void logLeftOutLines();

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
    // A receive line about `sender`, within the sender's budget.
    void logReceived(const QString &sender, const QString &line);

    ReceiveQueue &m_queue;
    const TickSource &m_clock;
    const OwnAddresses &m_own;
    Settings &m_settings;
    LineBudget m_logBudget;
    std::atomic<bool> m_multiCastEnable = false;
    std::atomic<bool> m_webSocketMode = false;
    DroppedMessages m_dropped;
    std::mutex m_lastQueryMutex;
    QString m_lastQueryIP;
    quint32 m_lastQueryTick = 0;
    LineBudget m_listRequests; // one key-list request a second per sender
};
