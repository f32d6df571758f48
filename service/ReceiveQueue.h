#pragma once

#include "service/TRecvData.h"

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// The first-in first-out hand-over from the receive handlers to the dispatcher. It holds at most
// `capacity` records, so that one PC flooding the server cannot exhaust its memory, and at most
// MaxPerSender of one sender (the "ip" of its records, which the intake checked), so that such a
// PC fills its own share and not the others' places; a record beyond either is refused.
class ReceiveQueue final
{
public:
    static constexpr std::size_t DefaultCapacity = 10000;
    // Far more than a client has to say at once; a burst of a whole cafe is many senders.
    static constexpr std::size_t MaxPerSender = 256;

    explicit ReceiveQueue(std::size_t capacity = DefaultCapacity)
        : m_capacity(capacity)
    {}
    Q_DISABLE_COPY_MOVE(ReceiveQueue)

    // Called, on the appending thread, whenever a record arrives at an empty queue: the consumer
    // need not look while nothing waits.
    void setWhenFirstWaiting(std::function<void()> notify)
    {
        m_whenFirstWaiting = std::move(notify);
    }

    // False, and the record dropped, when the queue or its sender's share is full.
    bool append(TRecvData record);
    // Puts records that were taken but not handled back in front, in their order, whatever the
    // capacity: they were in the queue already.
    void putBack(std::vector<TRecvData> records);
    std::optional<TRecvData> takeFirst();
    std::size_t count() const;

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::deque<TRecvData> m_records;
    QHash<QString, std::size_t> m_waitingBySender;
    std::function<void()> m_whenFirstWaiting;
};
