#pragma once

#include "service/DroppedMessages.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class OwnAddresses;
class ReceiveQueue;
class TickSource;

// What the three receive handlers do with a message before it is queued: drop the server's own
// traffic, keep the mode flags, check that the sender is who the message says it is, drop a
// repeated query within one second and a key-list request within a second of the sender's last,
// and queue the rest for the dispatcher. Safe to call from any thread; the queue is the only
// hand-over. Received text is logged with its keys and passwords masked.
class MessageIntake final
{
public:
    MessageIntake(ReceiveQueue &queue, const TickSource &clock, const OwnAddresses &own);
    Q_DISABLE_COPY_MOVE(MessageIntake)

    static constexpr quint32 RepeatWindowMs = 1000;

    // `sender` is the remote address the transport reports, as dotted-decimal text.
    void IdIPMCastClientIPMCastRead(const QByteArray &datagram, const QString &sender);
    void IdUDPServerUDPRead(const QByteArray &datagram, const QString &sender);
    void WebSocketServerTextReceived(const QString &text, const QString &sender);

    // On from the first multicast message of another host that parses and names its sender, to
    // the end of the run; UDP requests are ignored from then on.
    bool multiCastEnable() const { return m_multiCastEnable; }
    // True when the last message taken up from another host came over WebSocket: replies then go
    // to the WebSocket connections only.
    bool webSocketMode() const { return m_webSocketMode; }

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

    ReceiveQueue &m_queue;
    const TickSource &m_clock;
    const OwnAddresses &m_own;
    std::atomic<bool> m_multiCastEnable = false;
    std::atomic<bool> m_webSocketMode = false;
    DroppedMessages m_dropped;
    std::mutex m_lastQueryMutex;
    QString m_lastQueryIP;
    quint32 m_lastQueryTick = 0;
    QHash<QString, quint32> m_lastListTicks; // sender -> its last key-list request
};
