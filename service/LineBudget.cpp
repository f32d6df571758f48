#include "service/LineBudget.h"

#include "common/TickSource.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Past this many sources, those whose window has ended are forgotten, so that the table stays
// as small as the LAN however many addresses a sender makes up.
constexpr qsizetype PruneAbove = 1024;

} // namespace

LineBudget::LineBudget(const TickSource &clock, int lines, quint32 windowMs)
    : m_clock(clock)
    , m_lines(lines)
    , m_windowMs(windowMs)
    , m_pruneAbove(PruneAbove)
{}

bool LineBudget::allow(const QString &source)
{
    const quint32 now = m_clock.ticks();
    if (m_windows.size() > m_pruneAbove) {
        m_windows.removeIf([&](const auto &entry) { return hasEnded(entry.value(), now); });
        // Many sources within their window: the next look waits until there are twice as many,
        // so that a line costs the same however many sources there are.
        m_pruneAbove = std::max(PruneAbove, 2 * m_windows.size());
    }
    Window &window = m_windows[source];
    if (window.written == 0 || hasEnded(window, now)) {
        // What was left out stays counted until takeLeftOut.
        window.startTick = now;
        window.written = 0;
    }
    if (window.written < m_lines) {
        ++window.written;
        return true;
    }
    ++window.leftOut;
    return false;
}

QList<std::pair<QString, quint64>> LineBudget::takeLeftOut()
{
    const quint32 now = m_clock.ticks();
    QList<std::pair<QString, quint64>> leftOut;
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (it->leftOut > 0)
            leftOut.append({it.key(), std::exchange(it->leftOut, 0)});
        it = hasEnded(*it, now) ? m_windows.erase(it) : std::next(it);
    }
    return leftOut;
}

bool LineBudget::hasEnded(const Window &window, quint32 now) const
{
    return ticksBetween(window.startTick, now) >= m_windowMs;
}
