#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class ReceiveQueue;
class TickSource;

// What the three receive handlers do with a message before it is queued: drop the server's own
// traffic, keep the mode flags, check that the sender is who the message says it is, drop a
// repeated query within one second, and queue the rest for the dispatcher. Safe to call from any
// thread; the queue is the only hand-over.
class MessageIntake final
{
public:
    MessageIntake(ReceiveQueue &queue, const TickSource &clock,
                  std::function<QString()> localAddress);
    Q_DISABLE_COPY_MOVE(MessageIntake)

    static constexpr quint32 RepeatWindowMs = 1000;

    // `sender` is the remote address the transport reports, as dotted-decimal text.
    void IdIPMCastClientIPMCastRead(const QByteArray &datagram, const QString &sender);
    void IdUDPServerUDPRead(const QByteArray &datagram, const QString &sender);
    void WebSocketServerTextReceived(const QString &text, const QString &sender);

    // On from the first multicast datagram of another host to the end of the run; UDP requests
    // are ignored from then on.
    bool multiCastEnable() const { return m_multiCastEnable; }
    // True when the last message taken up from another host came over WebSocket: replies then go
    // to the WebSocket connections only.
    bool webSocketMode() const { return m_webSocketMode; }

private:
    struct Transport;
    void take(const Transport &transport, const QString &text, const QString &sender);
    bool isRepeat(const Transport &transport, const QString &sender);

    ReceiveQueue &m_queue;
    const TickSource &m_clock;
    const std::function<QString()> m_localAddress;
    std::atomic<bool> m_multiCastEnable = false;
    std::atomic<bool> m_webSocketMode = false;
    std::mutex m_lastQueryMutex;
    QString m_lastQueryIP;
    quint32 m_lastQueryTick = 0;
};
