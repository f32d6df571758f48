/*
 * Bounds first-time addresses with a counter over a fixed window, which restarts at the first new
 * address to ask after it has run out.
 */
#include "service/NewHolderLimit.h"

#include "common/Log.h"
#include "common/TickSource.h"

using namespace Qt::StringLiterals;

NewHolderLimit::NewHolderLimit(const TickSource &clock)
    : m_clock(clock)
    , m_windowStart(clock.ticks())
{}

bool NewHolderLimit::admit(const QString &ip, int perMinute)
{
    // Known addresses and an unbounded setting return before the window is touched; with no bound,
    // the address is not remembered either.
    if (perMinute <= 0 || m_known.contains(ip))
        return true;
    const quint32 now = m_clock.ticks();
    if (ticksBetween(m_windowStart, now) >= WindowMs) {
        m_windowStart = now;
        m_admitted = 0;
        m_refused = 0;
    }
    if (m_admitted >= perMinute) {
        if (m_refused++ == 0)
            DebugLog(u"New holders : %1 addresses were given a first entry within a minute, as "
                     "many as new_holders_per_minute of cdset.ini allows; %2 and further new "
                     "addresses are answered none until the minute is over"_s.arg(m_admitted)
                         .arg(ip));
        return false;
    }
    // Clearing leaves m_admitted alone, so the current window's bound still holds.
    if (m_known.size() >= MaxKnown)
        m_known.clear();
    m_known.insert(ip);
    ++m_admitted;
    return true;
}
