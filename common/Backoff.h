#pragma once

#include <algorithm>
#include <chrono>

// The pause before the next try of something that keeps failing: the first pause, doubling with
// each try up to the longest, and from the first again once it worked.
class Backoff final
{
public:
    using Duration = std::chrono::milliseconds;

    constexpr Backoff(Duration first, Duration longest)
        : m_first(first)
        , m_longest(longest)
        , m_next(first)
    {}

    constexpr Duration first() const { return m_first; }
    constexpr Duration longest() const { return m_longest; }

    // The pause before this try; the next one is twice as long, up to the longest.
    constexpr Duration next()
    {
        const Duration pause = m_next;
        m_next = std::min(m_next * 2, m_longest);
        return pause;
    }
    constexpr void reset() { m_next = m_first; }

private:
    Duration m_first;
    Duration m_longest;
    Duration m_next;
};
