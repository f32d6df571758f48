#pragma once

#include <QString>

#include <array>
#include <atomic>

// Messages the service threw away unhandled, counted by why. Noted from the receive threads,
// read by whoever reports them; noting costs one atomic add.
class DroppedMessages final
{
public:
    enum class Reason {
        OwnTraffic,        // the server's own messages, looped back
        Malformed,         // no JSON object
        WrongSender,       // the "ip" member is not the sender's address
        Repeat,            // the same client's query again within a second
        KeyListRepeat,     // a key-list request within a second of the client's last
        QueueFull,         // the receive queue was full
        UdpAfterMulticast, // UDP of a PC that spoke multicast
        ForeignNetwork,    // from outside the cafe's networks (client_networks)
        Oversize,          // a datagram over 8192 bytes, unread
    };
    static constexpr std::size_t ReasonCount = 9;

    void note(Reason reason)
    {
        m_counts[std::size_t(reason)].fetch_add(1, std::memory_order_relaxed);
    }
    quint64 count(Reason reason) const
    {
        return m_counts[std::size_t(reason)].load(std::memory_order_relaxed);
    }
    // As the metrics spell it, e.g. "queue_full".
    static QString name(Reason reason);

private:
    std::array<std::atomic<quint64>, ReasonCount> m_counts{};
};
