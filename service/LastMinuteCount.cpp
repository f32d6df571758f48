/*
 * Counts recent events: note() moves the current bucket on by whole seconds, count() adds up the
 * buckets begun less than 60000 ms ago.
 */
#include "service/LastMinuteCount.h"

#include "common/TickSource.h"

LastMinuteCount::LastMinuteCount(const TickSource &clock)
    : m_clock(clock)
{}

void LastMinuteCount::note()
{
    const quint32 age = ticksBetween(m_seconds[m_current].start, m_clock.ticks());
    if (age >= SecondMs) {
        // An age of 2500 ms moves two buckets and 2000 ms on, keeping the 500 ms remainder; from
        // index 59 that wraps to 1.
        const quint32 secondsOn = age / SecondMs;
        const quint32 start = m_seconds[m_current].start + secondsOn * SecondMs;
        m_current = (m_current + secondsOn) % Seconds;
        m_seconds[m_current] = {start, 0};
    }
    ++m_seconds[m_current].count;
}

int LastMinuteCount::count() const
{
    const quint32 now = m_clock.ticks();
    int total = 0;
    for (const Second &second : m_seconds) {
        if (ticksBetween(second.start, now) < Seconds * SecondMs)
            total += second.count;
    }
    return total;
}
