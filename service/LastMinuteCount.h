#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

class TickSource;

// How many events the last minute saw, kept in one-second buckets: noting an event and reading
// the count cost the same at any rate. An event counts for 59 to 60 s, depending on where in its
// second it fell, so the count is never more than the last 60 s held.
class LastMinuteCount final
{
public:
    explicit LastMinuteCount(const TickSource &clock);
    Q_DISABLE_COPY_MOVE(LastMinuteCount)

    void note();
    // After some 49 days without any event the tick counter has wrapped, and the counts of that
    // old minute may show again for up to a minute: a figure for people, not for decisions.
    int count() const;

private:
    static constexpr quint32 SecondMs = 1000;
    static constexpr std::size_t Seconds = 60;

    struct Second
    {
        quint32 start = 0; // tick at which this second began
        int count = 0;
    };

    const TickSource &m_clock;
    // A ring: a bucket is reset only when the current second reaches it again, so one left alone
    // still holds a second at least a minute old, which count() passes over.
    std::array<Second, Seconds> m_seconds{};
    std::size_t m_current = 0;
};
