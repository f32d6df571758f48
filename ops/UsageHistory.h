#pragma once

#include "store/UsageEvent.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// A count of held entries at a time.
struct HeldPoint
{
    QDateTime time;
    int held = 0;

    bool operator==(const HeldPoint &) const = default;
};

// How many entries of one pool were held over a window of time.
struct PoolHistory
{
    QString pool;
    // Steps: each count holds from its time until the next point's. The first point is at the
    // window's start, one follows each hand-out or release that changed the count, and the last
    // is at `now` with the count held now.
    QList<HeldPoint> held;
    // The denials in the window, each with the count held when it was denied.
    QList<HeldPoint> denials;

    bool operator==(const PoolHistory &) const = default;
};

// The held entries of the pools over a window, told back from the counts held now.
namespace UsageHistory {

// `events` in time order. Walking back from `heldNow`, a hand-out means one fewer held before it
// and a release one more, never fewer than none; events after `now` are left out, and those
// before `windowStart` do not matter. Pool names match without regard to letter case; a pool takes
// its name from `heldNow` when listed there, else from its first event. Every pool with an event
// in the window or entries held now has a history, in the order of their names.
QList<PoolHistory> heldOverTime(const QList<UsageEvent> &events, const QHash<QString, int> &heldNow,
                                const QDateTime &windowStart, const QDateTime &now);

} // namespace UsageHistory
