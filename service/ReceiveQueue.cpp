/*
 * Keeps a deque and a per-sender count in step under one mutex: append() and putBack() raise the
 * count, takeFirst() lowers it. A sender with nothing waiting has no entry in the table.
 */
#include "service/ReceiveQueue.h"

#include <iterator>

bool ReceiveQueue::append(TRecvData record)
{
    record.received = std::chrono::steady_clock::now();
    bool first = false;
    {
        const std::lock_guard lock(m_mutex);
        std::size_t &bySender = m_waitingBySender[record.ip];
        if (m_records.size() >= m_capacity || bySender >= MaxPerSender) {
            // The lookup above inserts a zero for an unknown sender; it is removed again so that
            // refused senders do not enlarge the table.
            if (bySender == 0)
                m_waitingBySender.remove(record.ip);
            return false;
        }
        ++bySender;
        first = m_records.empty();
        m_records.push_back(std::move(record));
    }
    // Called after the lock is released, so the callback may use the queue without deadlocking.
    if (first && m_whenFirstWaiting)
        m_whenFirstWaiting();
    return true;
}

void ReceiveQueue::putBack(std::vector<TRecvData> records)
{
    const std::lock_guard lock(m_mutex);
    // Counted before the move below, which may empty each record's ip.
    for (const TRecvData &record : records)
        ++m_waitingBySender[record.ip];
    m_records.insert(m_records.begin(), std::make_move_iterator(records.begin()),
                     std::make_move_iterator(records.end()));
}

std::optional<TRecvData> ReceiveQueue::takeFirst()
{
    const std::lock_guard lock(m_mutex);
    if (m_records.empty())
        return std::nullopt;
    TRecvData record = std::move(m_records.front());
    m_records.pop_front();
    if (const auto waiting = m_waitingBySender.find(record.ip); --*waiting == 0)
        m_waitingBySender.erase(waiting);
    return record;
}

std::size_t ReceiveQueue::count() const
{
    const std::lock_guard lock(m_mutex);
    return m_records.size();
}
