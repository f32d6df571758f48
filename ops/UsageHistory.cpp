/*
 * Rebuilds how many entries each pool held over a time window, starting from the counts held now
 * and undoing the events backwards. A first pass finds the pools and their present counts, a
 * second walks the events once per pool. The events must be in ascending order of time.
 */
#include "ops/UsageHistory.h"

#include <QMap>

#include <algorithm>

namespace UsageHistory {

QList<PoolHistory> heldOverTime(const QList<UsageEvent> &events, const QHash<QString, int> &heldNow,
                                const QDateTime &windowStart, const QDateTime &now)
{
    // Keyed by the folded name, so that the histories come out in the order of their names.
    QMap<QString, PoolHistory> pools;
    QHash<QString, int> heldAfter;
    for (auto it = heldNow.cbegin(); it != heldNow.cend(); ++it) {
        // A pool holding nothing gets a history only if an event in the window names it.
        if (it.value() <= 0)
            continue;
        const QString key = it.key().toCaseFolded();
        pools[key].pool = it.key();
        heldAfter.insert(key, it.value());
    }
    for (const UsageEvent &event : events) {
        if (event.time < windowStart || event.time > now)
            continue;
        const QString key = event.pool.toCaseFolded();
        PoolHistory &history = pools[key];
        // An empty name marks a pool first met through an event. The spelling in heldNow wins over
        // the event's, and a pool not listed there starts from 0.
        if (history.pool.isEmpty()) {
            const auto listed =
                std::find_if(heldNow.keyBegin(), heldNow.keyEnd(),
                             [&](const QString &name) { return name.toCaseFolded() == key; });
            history.pool = listed != heldNow.keyEnd() ? *listed : event.pool;
            heldAfter.insert(key, heldNow.value(history.pool));
        }
    }

    for (auto it = pools.begin(); it != pools.end(); ++it) {
        PoolHistory &history = it.value();
        int held = heldAfter.value(it.key());
        history.held.append({now, held});
        for (auto event = events.crbegin(); event != events.crend(); ++event) {
            if (event->time > now || event->pool.toCaseFolded() != it.key())
                continue;
            // Everything further back is older still, so the walk can end here.
            if (event->time < windowStart)
                break;
            if (event->kind == UsageEvent::Kind::Denial) {
                history.denials.append({event->time, held});
                continue;
            }
            // Undoes the event. With 2 held now, a release at 10:05 means 3 before it, and a
            // hand-out at 10:00 means 2 before that: the curve reads 2, 3 from 10:00, 2 from
            // 10:05.
            const int before =
                std::max(held + (event->kind == UsageEvent::Kind::HandOut ? -1 : 1), 0);
            // Of events at one time, the count after the last of them holds from that time on.
            if (before != held && history.held.constLast().time != event->time)
                history.held.append({event->time, held});
            held = before;
        }
        // Carries the earliest count back to the window's edge, unless a point already stands
        // there.
        if (history.held.constLast().time != windowStart)
            history.held.append({windowStart, held});
        std::reverse(history.held.begin(), history.held.end());
        std::reverse(history.denials.begin(), history.denials.end());
    }
    return pools.values();
}

} // namespace UsageHistory
