/*
 * Folds usage events, read in time order, into one set of figures per pool and renders those
 * figures as a text table, CSV or JSON. summarize() makes a track for each listed pool, feeds each
 * event to the track of its pool, then sorts the finished copies by name. The renderers work from
 * that list alone and share the helpers for times and durations. A hold's figures mean something
 * only when completedHolds is above zero, so each renderer checks that before showing them.
 */
#include "ops/UsageReport.h"

#include "common/TextTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

const QString TimeFormat = u"yyyy-MM-dd HH:mm"_s;

// The running state of one pool while the events are read.
struct PoolTrack
{
    // The figures so far; meanHold and busiestHour are filled in only in the copy that finished()
    // returns.
    PoolUsage usage;
    QHash<QString, QDateTime> heldSince; // entry -> the hand-out that holds it
    bool dry = false;                    // a denial came and nothing freed or went out since
    milliseconds totalHold{0};
    // Indexed by local hour, 0 to 23. Days add up: hand-outs at 21:10 on two evenings both count
    // in slot 21.
    std::array<int, 24> handOutsByHour{};

    // The peak is looked at only here, since no other event can make heldSince grow.
    void handOut(const UsageEvent &event)
    {
        ++usage.handOuts;
        ++handOutsByHour[event.time.toLocalTime().time().hour()];
        dry = false;
        // A second hand-out of an entry still held (its release went unrecorded) restarts its hold.
        heldSince.insert(event.entry, event.time);
        // Strictly greater, so that a peak reached again keeps its first time: with 1, 2, 1, 2
        // held, peakTime stays at the first 2.
        if (heldSince.size() > usage.peakHeld) {
            usage.peakHeld = int(heldSince.size());
            usage.peakTime = event.time;
        }
    }

    void release(const UsageEvent &event)
    {
        // Cleared before the look-up, so that a release with no known hand-out still ends the dry
        // spell.
        dry = false;
        const auto held = heldSince.constFind(event.entry);
        if (held == heldSince.cend())
            return;
        // Taken before the erase, which makes the iterator invalid.
        const milliseconds hold{held->msecsTo(event.time)};
        heldSince.erase(held);
        ++usage.completedHolds;
        totalHold += hold;
        usage.longestHold = std::max(usage.longestHold, hold);
    }

    // Only the first denial of a dry spell counts as running out: denial, denial, release, denial
    // gives 3 denials and ranOut 2.
    void deny()
    {
        ++usage.denials;
        if (!dry)
            ++usage.ranOut;
        dry = true;
    }

    // Derives the figures that need all the events, on a copy, so the track itself stays as it
    // was.
    PoolUsage finished() const
    {
        PoolUsage result = usage;
        // Keeps the division from a zero count; the mean is cut to whole milliseconds.
        if (result.completedHolds > 0)
            result.meanHold = totalHold / result.completedHolds;
        // With no hand-outs all slots are equal and hour 0 would be named as the busiest.
        if (result.handOuts > 0) {
            // max_element gives the first of equals: the earliest hour wins a tie.
            result.busiestHour =
                int(std::ranges::max_element(handOutsByHour) - handOutsByHour.cbegin());
        }
        return result;
    }
};

// The pool of a name in any letter case, named as it was first met.
PoolTrack &trackOf(QHash<QString, PoolTrack> &tracks, const QString &pool)
{
    // Makes an empty track at the first meeting. The reference holds only until another pool is
    // added to the hash, which may move the tracks.
    PoolTrack &track = tracks[pool.toCaseFolded()];
    if (track.usage.pool.isEmpty())
        track.usage.pool = pool;
    return track;
}

QString shownTime(const QDateTime &time)
{
    return time.toLocalTime().toString(TimeFormat);
}

// Rounds to the nearest second, a half going to the even one: 1500 ms and 2500 ms both give 2.
qint64 wholeSeconds(milliseconds duration)
{
    return std::chrono::round<seconds>(duration).count();
}

// "45s", "12m" or "2h 05m": a hold as an operator reads it, to the nearest minute from one on.
QString shownDuration(milliseconds duration)
{
    const qint64 total = wholeSeconds(duration);
    if (total < 60)
        return u"%1s"_s.arg(total);
    // Rounding comes before the choice of unit, so "60m" cannot appear: 3569 s gives 59 minutes,
    // while 3570 s gives 60 and is shown as "1h 00m".
    const qint64 minutes = (total + 30) / 60;
    if (minutes < 60)
        return u"%1m"_s.arg(minutes);
    return u"%1h %2m"_s.arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QString deniedText(int denials)
{
    return denials == 1 ? u"1 request denied"_s : u"%1 requests denied"_s.arg(denials);
}

// A pool of 20 that handed nothing out reads "peak 0/20 held", with no time.
QString peakText(const PoolUsage &pool)
{
    QString text = u"peak "_s + QString::number(pool.peakHeld);
    if (pool.entries)
        text += u'/' + QString::number(*pool.entries);
    text += u" held"_s;
    if (pool.peakTime.isValid())
        text += u" at "_s + shownTime(pool.peakTime);
    return text;
}

QString closingLine(const PoolUsage &pool)
{
    QString line = pool.pool + u": "_s;
    if (pool.ranOut == 0)
        line += u"never ran out"_s;
    else if (pool.ranOut == 1)
        line += u"ran out once"_s;
    else
        line += u"ran out %1 times"_s.arg(pool.ranOut);
    // The first denial also raises ranOut, so this part does not follow "never ran out" for
    // figures made by summarize().
    if (pool.denials > 0)
        line += u", "_s + deniedText(pool.denials);
    return line + u", "_s + peakText(pool);
}

// One field of a CSV row, in quotes when it holds a comma, a quote or a line break.
QString csvField(const QString &field)
{
    static const QString needsQuotes = u",\"\r\n"_s;
    if (std::ranges::none_of(field, [](QChar c) { return needsQuotes.contains(c); }))
        return field;
    // Quotes inside are doubled: a"b becomes "a""b". The replacement works in place, hence the
    // copy.
    return u'"' + QString(field).replace(u'"', u"\"\""_s) + u'"';
}

QString numberOrEmpty(const std::optional<int> &number)
{
    return number ? QString::number(*number) : QString();
}

// Takes the int figures too, as an optional int converts to an optional qint64 and stays empty if
// it was.
QJsonValue numberOrNull(const std::optional<qint64> &number)
{
    return number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null);
}

} // namespace

QList<PoolUsage> UsageReport::summarize(const QList<UsageEvent> &events,
                                        const QHash<QString, int> &poolSizes)
{
    QHash<QString, PoolTrack> tracks;
    // Listed pools come before the events, so that their spelling of the name wins and a pool
    // without events still has a row.
    for (auto size = poolSizes.cbegin(); size != poolSizes.cend(); ++size)
        trackOf(tracks, size.key()).usage.entries = size.value();

    for (const UsageEvent &event : events) {
        PoolTrack &track = trackOf(tracks, event.pool);
        switch (event.kind) {
        case UsageEvent::Kind::HandOut:
            track.handOut(event);
            break;
        case UsageEvent::Kind::Release:
            track.release(event);
            break;
        case UsageEvent::Kind::Denial:
            track.deny();
            break;
        }
    }

    QList<PoolUsage> pools;
    // The const view keeps the loop from detaching the hash.
    for (const PoolTrack &track : std::as_const(tracks))
        pools.append(track.finished());
    // The hash has no order of its own. Names differing only in case were merged above, so no two
    // rows tie.
    std::ranges::sort(pools, [](const PoolUsage &a, const PoolUsage &b) {
        return a.pool.compare(b.pool, Qt::CaseInsensitive) < 0;
    });
    return pools;
}

QString UsageReport::toText(const QList<PoolUsage> &pools)
{
    if (pools.isEmpty())
        return u"No pools are listed and none was used.\n"_s;

    const QString none = u"-"_s;
    QList<QStringList> rows = {{u"POOL"_s, u"HAND-OUTS"_s, u"DENIALS"_s, u"RAN OUT"_s,
                                u"PEAK HELD"_s, u"PEAK AT"_s, u"MEAN HOLD"_s, u"LONGEST HOLD"_s,
                                u"BUSIEST HOUR"_s}};
    for (const PoolUsage &pool : pools) {
        // Without a completed hold the durations are still zero and would read as "0s", a real
        // figure.
        const bool held = pool.completedHolds > 0;
        rows.append(
            {pool.pool, QString::number(pool.handOuts), QString::number(pool.denials),
             QString::number(pool.ranOut),
             pool.entries ? u"%1/%2"_s.arg(pool.peakHeld).arg(*pool.entries)
                          : QString::number(pool.peakHeld),
             pool.peakTime.isValid() ? shownTime(pool.peakTime) : none,
             held ? shownDuration(pool.meanHold) : none,
             held ? shownDuration(pool.longestHold) : none,
             pool.busiestHour ? u"%1:00"_s.arg(*pool.busiestHour, 2, 10, QChar(u'0')) : none});
    }
    QString text = alignedTable(rows) + u'\n';
    for (const PoolUsage &pool : pools)
        text += closingLine(pool) + u'\n';
    return text;
}

QString UsageReport::toCsv(const QList<PoolUsage> &pools)
{
    QString text = u"pool,entries,hand_outs,denials,ran_out,peak_held,peak_at,mean_hold_seconds,"
                   u"longest_hold_seconds,busiest_hour\r\n"_s;
    for (const PoolUsage &pool : pools) {
        const bool held = pool.completedHolds > 0;
        const QStringList fields = {
            pool.pool,
            numberOrEmpty(pool.entries),
            QString::number(pool.handOuts),
            QString::number(pool.denials),
            QString::number(pool.ranOut),
            QString::number(pool.peakHeld),
            pool.peakTime.isValid() ? shownTime(pool.peakTime) : QString(),
            held ? QString::number(wholeSeconds(pool.meanHold)) : QString(),
            held ? QString::number(wholeSeconds(pool.longestHold)) : QString(),
            numberOrEmpty(pool.busiestHour),
        };
        // Only the pool name can need quotes, as the other fields hold just digits, dashes, colons
        // and spaces; all go through csvField alike.
        QStringList quoted;
        for (const QString &field : fields)
            quoted.append(csvField(field));
        text += quoted.join(u',') + u"\r\n"_s;
    }
    return text;
}

QString UsageReport::toJson(const QList<PoolUsage> &pools)
{
    QJsonArray array;
    for (const PoolUsage &pool : pools) {
        const bool held = pool.completedHolds > 0;
        // QJsonObject keeps its keys sorted, so the output follows the alphabet and not the order
        // written here.
        array.append(QJsonObject{
            {u"pool"_s, pool.pool},
            {u"entries"_s, numberOrNull(pool.entries)},
            {u"hand_outs"_s, pool.handOuts},
            {u"denials"_s, pool.denials},
            {u"ran_out"_s, pool.ranOut},
            {u"peak_held"_s, pool.peakHeld},
            {u"peak_at"_s, pool.peakTime.isValid() ? QJsonValue(shownTime(pool.peakTime))
                                                   : QJsonValue(QJsonValue::Null)},
            {u"mean_hold_seconds"_s,
             numberOrNull(held ? std::optional(wholeSeconds(pool.meanHold)) : std::nullopt)},
            {u"longest_hold_seconds"_s,
             numberOrNull(held ? std::optional(wholeSeconds(pool.longestHold)) : std::nullopt)},
            {u"busiest_hour"_s, numberOrNull(pool.busiestHour)},
        });
    }
    const QJsonObject report{{u"pools"_s, array}};
    return QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)) + u'\n';
}
