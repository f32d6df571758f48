#pragma once

#include "store/UsageEvent.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// What one pool went through in the report's time: the figures that tell a cafe whether to buy
// more keys or accounts.
struct PoolUsage
{
    QString pool;
    std::optional<int> entries; // the pool's size now; none for a pool no longer listed
    int handOuts = 0;
    int denials = 0;
    // Times the pool went dry: a denial after a hand-out or a release (or the first denial).
    // Denials in a row count once.
    int ranOut = 0;
    int peakHeld = 0;
    QDateTime peakTime; // when the peak was first reached; invalid while nothing was held
    // Only holds that began and ended in the report's time count here; holds still open at its
    // end count for the entries held, not for the durations.
    int completedHolds = 0;
    std::chrono::milliseconds meanHold{0};
    std::chrono::milliseconds longestHold{0};
    std::optional<int> busiestHour; // local hour of day with most hand-outs, the earliest of ties

    bool operator==(const PoolUsage &) const = default;
};

// The usage report: figures per pool from the events of a time, and their renderings. It reads no
// file; times are shown in local time as "yyyy-MM-dd HH:mm".
namespace UsageReport {

// `events` in time order. A hand-out and its release pair up by pool and entry; a release of an
// entry not handed out in the events (held since before them) re-arms "ran out" but counts for no
// hold. Pool names match without regard to letter case; a pool takes its name from `poolSizes`
// when listed there. Every pool of either input has a row, in the order of their names.
QList<PoolUsage> summarize(const QList<UsageEvent> &events, const QHash<QString, int> &poolSizes);

// A table, then one closing line a pool, e.g.
// "Diablo2: ran out 3 times, 41 requests denied, peak 20/20 held at 2026-12-14 21:10".
QString toText(const QList<PoolUsage> &pools);
// A header row and one row a pool, RFC 4180: quoted where needed, CRLF line ends. Durations in
// whole seconds; empty fields where a figure does not exist.
QString toCsv(const QList<PoolUsage> &pools);
// One compact object {"pools":[...]} and a line end; null where a figure does not exist.
QString toJson(const QList<PoolUsage> &pools);

} // namespace UsageReport
