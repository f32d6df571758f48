/*
 * Checks the usage report in two stages: UsageReport::summarize pairs the events of a script into
 * one PoolUsage a pool, and toText, toCsv and toJson write those figures out. The three evening
 * tests run one shared script and one set of sizes through both stages, so a change to either
 * alters all three expected texts. The data-driven tests look at single figures of summarize with
 * short scripts, and the rest cover quoting, letter case and empty input.
 */
#include "EventScript.h"
#include "ops/UsageReport.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

// An evening of four pools: Diablo2 runs dry twice, Steam never does, RockStar is no longer
// listed, WarCraft3 is listed and unused.
const QString EveningScript = uR"(
19:15 + Steam a1
19:15:30 - Steam a1
19:50 + Steam a2
19:55 - Steam x9
20:00 + Diablo2 k1
20:00 + Steam a3
20:00:45 - Steam a2
20:30 + Diablo2 k2
20:40 ! Diablo2
20:45 ! Diablo2
21:00 - Diablo2 k1
21:05 + Diablo2 k1
21:10 ! Diablo2
21:30 ! RockStar
22:30 - Diablo2 k2
)"_s;

// A pool missing here has no known size: its peak is printed without "/size" in the text, and its
// entries are an empty field in CSV and null in JSON.
const QHash<QString, int> EveningSizes = {{u"Diablo2"_s, 2}, {u"Steam"_s, 5}, {u"WarCraft3"_s, 4}};

} // namespace

// The usage report: the figures per pool and their text, CSV and JSON forms.
class TestUsageReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eveningAsText();
    void eveningAsCsv();
    void eveningAsJson();
    void csvQuotesWhereNeeded();
    void ranOut_data();
    void ranOut();
    void holdTimes_data();
    void holdTimes();
    void busiestHour_data();
    void busiestHour();
    void poolNamesIgnoreLetterCase();
    void emptyInput();
    void listedPoolsWithoutEvents();
};

// Diablo2 has two completed holds, k1 for 1 h and k2 for 2 h, so the mean is 1h 30m; k1's second
// hold is still open and adds nothing. Two are held at 20:30 and again at 21:05, and the first
// time is the one reported. The release of x9, never handed out here, must not lower Steam's
// count, or its peak would be 1 instead of 2.
void TestUsageReport::eveningAsText()
{
    const QString text =
        UsageReport::toText(UsageReport::summarize(events(EveningScript), EveningSizes));
    QCOMPARE(text,
             u"POOL       HAND-OUTS  DENIALS  RAN OUT  PEAK HELD  PEAK AT           MEAN HOLD  "
             u"LONGEST HOLD  BUSIEST HOUR\n"
             u"Diablo2    3          3        2        2/2        2026-12-14 20:30  1h 30m     "
             u"2h 00m        20:00\n"
             u"RockStar   0          1        1        0          -                 -          "
             u"-             -\n"
             u"Steam      3          0        0        2/5        2026-12-14 20:00  6m         "
             u"11m           19:00\n"
             u"WarCraft3  0          0        0        0/4        -                 -          "
             u"-             -\n"
             u"\n"
             u"Diablo2: ran out 2 times, 3 requests denied, peak 2/2 held at 2026-12-14 20:30\n"
             u"RockStar: ran out once, 1 request denied, peak 0 held\n"
             u"Steam: never ran out, peak 2/5 held at 2026-12-14 20:00\n"
             u"WarCraft3: never ran out, peak 0/4 held\n"_s);
}

// Durations are in whole seconds here: Steam's holds of 30 s and 645 s average 337.5, written as
// 338, where the text form rounds to minutes. Figures that do not exist are empty fields, while
// real zeros stay 0. Rows end in CR LF, the last one too.
void TestUsageReport::eveningAsCsv()
{
    const QString csv =
        UsageReport::toCsv(UsageReport::summarize(events(EveningScript), EveningSizes));
    QCOMPARE(csv, u"pool,entries,hand_outs,denials,ran_out,peak_held,peak_at,mean_hold_seconds,"
                  u"longest_hold_seconds,busiest_hour\r\n"
                  u"Diablo2,2,3,3,2,2,2026-12-14 20:30,5400,7200,20\r\n"
                  u"RockStar,,0,1,1,0,,,,\r\n"
                  u"Steam,5,3,0,0,2,2026-12-14 20:00,338,645,19\r\n"
                  u"WarCraft3,4,0,0,0,0,,,,\r\n"_s);
}

// The members stand in alphabetical order, and a figure that does not exist is null rather than
// left out. The closing line break is a separate plain literal because a raw string would keep the
// backslash and the n as two characters.
void TestUsageReport::eveningAsJson()
{
    const QString json =
        UsageReport::toJson(UsageReport::summarize(events(EveningScript), EveningSizes));
    QCOMPARE(
        json,
        uR"({"pools":[)"
        uR"({"busiest_hour":20,"denials":3,"entries":2,"hand_outs":3,"longest_hold_seconds":7200,)"
        uR"("mean_hold_seconds":5400,"peak_at":"2026-12-14 20:30","peak_held":2,"pool":"Diablo2",)"
        uR"("ran_out":2},)"
        uR"({"busiest_hour":null,"denials":1,"entries":null,"hand_outs":0,)"
        uR"("longest_hold_seconds":null,"mean_hold_seconds":null,"peak_at":null,"peak_held":0,)"
        uR"("pool":"RockStar","ran_out":1},)"
        uR"({"busiest_hour":19,"denials":0,"entries":5,"hand_outs":3,"longest_hold_seconds":645,)"
        uR"("mean_hold_seconds":338,"peak_at":"2026-12-14 20:00","peak_held":2,"pool":"Steam",)"
        uR"("ran_out":0},)"
        uR"({"busiest_hour":null,"denials":0,"entries":4,"hand_outs":0,)"
        uR"("longest_hold_seconds":null,"mean_hold_seconds":null,"peak_at":null,"peak_held":0,)"
        uR"("pool":"WarCraft3","ran_out":0}]})"
        u"\n"_s);
}

void TestUsageReport::csvQuotesWhereNeeded()
{
    const QList<PoolUsage> pools =
        UsageReport::summarize({}, {{u"Steam, \"EU\""_s, 1}, {u"Two\nlines"_s, 2}});
    // Section 1 onwards drops the header row. Splitting at CR LF is sound because the line break
    // inside the second name is a bare LF. A quote within a field is doubled, and a comma, a quote
    // or a line break puts the whole field in quotes.
    QCOMPARE(UsageReport::toCsv(pools).section(u"\r\n"_s, 1),
             u"\"Steam, \"\"EU\"\"\",1,0,0,0,0,,,,\r\n"
             u"\"Two\nlines\",2,0,0,0,0,,,,\r\n"_s);
}

void TestUsageReport::ranOut_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("ranOut"); // a pool, in the order of their names

    QTest::newRow("never dry") << u"20:00 + Diablo2 k1\n"_s << QList<int>{0};
    QTest::newRow("denials in a row count once")
        << u"20:00 + Diablo2 k1\n20:01 ! Diablo2\n20:02 ! Diablo2\n20:03 ! Diablo2\n"_s
        << QList<int>{1};
    QTest::newRow("a release re-arms")
        << u"20:00 + Diablo2 k1\n20:01 ! Diablo2\n20:02 - Diablo2 k1\n20:03 ! Diablo2\n"_s
        << QList<int>{2};
    QTest::newRow("a hand-out re-arms")
        << u"20:00 ! Diablo2\n20:01 + Diablo2 k1\n20:02 ! Diablo2\n20:03 ! Diablo2\n"_s
        << QList<int>{2};
    // The hand-out of k7 is not in the script, yet its release still means an entry came back, so
    // the next denial starts a second dry spell.
    QTest::newRow("a release of an entry held from before re-arms")
        << u"20:00 ! Diablo2\n20:01 - Diablo2 k7\n20:02 ! Diablo2\n"_s << QList<int>{2};
    // Steam's hand-out at 20:01 must not re-arm Diablo2, whose two denials stay one spell. Steam's
    // own release at 20:04 does re-arm Steam, giving 1 and 2.
    QTest::newRow("two pools are apart")
        << u"20:00 ! Diablo2\n20:01 + Steam a1\n20:02 ! Diablo2\n20:03 ! Steam\n"
           u"20:04 - Steam a1\n20:05 ! Steam\n"_s
        << QList<int>{1, 2};
}

void TestUsageReport::ranOut()
{
    QFETCH(QString, script);
    QFETCH(QList<int>, ranOut);

    // No sizes are passed, so the pools come from the events alone. The counts are gathered in the
    // order summarize returns the pools, which makes that order part of the check.
    QList<int> counted;
    for (const PoolUsage &pool : UsageReport::summarize(events(script), {}))
        counted.append(pool.ranOut);
    QCOMPARE(counted, ranOut);
}

void TestUsageReport::holdTimes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("completedHolds");
    QTest::addColumn<qint64>("meanMs");
    QTest::addColumn<qint64>("longestMs");
    QTest::addColumn<int>("peakHeld");

    QTest::newRow("one hold") << u"20:00 + Steam a1\n20:10 - Steam a1\n"_s << 1 << qint64(600'000)
                              << qint64(600'000) << 1;
    // a1 is held for 30 minutes and a2 for 10: the mean is 20 minutes, or 1,200,000 ms, and the
    // longest 1,800,000 ms. The two overlap, so the peak is 2.
    QTest::newRow("mean and longest")
        << u"20:00 + Steam a1\n20:01 + Steam a2\n20:11 - Steam a2\n20:30 - Steam a1\n"_s << 2
        << qint64(1'200'000) << qint64(1'800'000) << 2;
    QTest::newRow("an open hold counts as held, not in the durations")
        << u"20:00 + Steam a1\n20:01 + Steam a2\n20:11 - Steam a2\n"_s << 1 << qint64(600'000)
        << qint64(600'000) << 2;
    QTest::newRow("a release without its hand-out is no hold")
        << u"20:00 - Steam a1\n20:01 + Steam a2\n20:02 - Steam a2\n"_s << 1 << qint64(60'000)
        << qint64(60'000) << 1;
    // The hold is measured from the second hand-out, 20:10 to 20:15, which is 300,000 ms. The same
    // entry is not counted twice, so the peak stays 1.
    QTest::newRow("a hand-out of an entry still held restarts its hold")
        << u"20:00 + Steam a1\n20:10 + Steam a1\n20:15 - Steam a1\n"_s << 1 << qint64(300'000)
        << qint64(300'000) << 1;
    // Both pools have an entry called k1. Matched by entry name alone, the release at 20:06 would
    // end Steam's hold, which really lasts 20 minutes.
    QTest::newRow("entries pair up within their pool")
        << u"20:00 + Steam k1\n20:05 + Diablo2 k1\n20:06 - Diablo2 k1\n20:20 - Steam k1\n"_s << 1
        << qint64(1'200'000) << qint64(1'200'000) << 1;
    // Holds of 1 s and 2 s give a mean of 1,500 ms, so the mean must not be cut to whole seconds
    // before it is printed.
    QTest::newRow("seconds count") << u"20:00:00 + Steam a1\n20:00:01 - Steam a1\n"
                                      u"20:00:02 + Steam a1\n20:00:04 - Steam a1\n"_s
                                   << 2 << qint64(1'500) << qint64(2'000) << 1;
}

void TestUsageReport::holdTimes()
{
    QFETCH(QString, script);
    QFETCH(int, completedHolds);
    QFETCH(qint64, meanMs);
    QFETCH(qint64, longestMs);
    QFETCH(int, peakHeld);

    const QList<PoolUsage> pools = UsageReport::summarize(events(script), {});
    // One row logs a second pool as well, so Steam is looked up by name instead of taken as the
    // first. The check for the end has to come before the fields are read; QVERIFY leaves the
    // method when it fails.
    const auto steam = std::ranges::find(pools, u"Steam"_s, &PoolUsage::pool);
    QVERIFY(steam != pools.cend());
    QCOMPARE(steam->completedHolds, completedHolds);
    QCOMPARE(steam->meanHold, milliseconds(meanMs));
    QCOMPARE(steam->longestHold, milliseconds(longestMs));
    QCOMPARE(steam->peakHeld, peakHeld);
}

void TestUsageReport::busiestHour_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("hour"); // -1: none

    // A missing hour is compared as -1, because 0 is a real hour, the one after midnight.
    QTest::newRow("no hand-outs") << u"20:00 ! Steam\n20:05 - Steam a1\n"_s << -1;
    QTest::newRow("one hand-out") << u"09:59 + Steam a1\n"_s << 9;
    QTest::newRow("most hand-outs")
        << u"18:10 + Steam a1\n21:00 + Steam a2\n21:59 + Steam a3\n"_s << 21;
    // The hours 21 and 23 have two hand-outs each and 22 has one, so 21 wins.
    QTest::newRow("a tie goes to the earliest hour")
        << u"21:00 + Steam a1\n21:30 + Steam a2\n22:00 + Steam a3\n23:00 + Steam a4\n"
           u"23:10 + Steam a5\n"_s
        << 21;
    // Hour 12 has three events but no hand-out; the single hand-out makes 8 the busiest.
    QTest::newRow("denials and releases do not count")
        << u"08:00 + Steam a1\n12:00 ! Steam\n12:01 ! Steam\n12:02 - Steam a1\n"_s << 8;
}

void TestUsageReport::busiestHour()
{
    QFETCH(QString, script);
    QFETCH(int, hour);

    const QList<PoolUsage> pools = UsageReport::summarize(events(script), {});
    QCOMPARE(pools.size(), 1);
    QCOMPARE(pools.front().busiestHour.value_or(-1), hour);
}

void TestUsageReport::poolNamesIgnoreLetterCase()
{
    // Three spellings must meet in one pool: the events use two and the sizes a third. The listed
    // spelling is the one shown, and the size is found despite the difference.
    const QList<PoolUsage> pools = UsageReport::summarize(
        events(u"20:00 + diablo2 k1\n20:05 ! DIABLO2\n"_s), {{u"Diablo2"_s, 1}});
    QCOMPARE(pools.size(), 1);
    QCOMPARE(pools.front().pool, u"Diablo2"_s);
    QCOMPARE(pools.front().handOuts, 1);
    QCOMPARE(pools.front().denials, 1);
    QCOMPARE(pools.front().entries.value_or(-1), 1);
}

void TestUsageReport::emptyInput()
{
    // With nothing to report each form still gives usable output: a sentence, a header row alone,
    // or an empty array.
    const QList<PoolUsage> pools = UsageReport::summarize({}, {});
    QVERIFY(pools.isEmpty());
    QCOMPARE(UsageReport::toText(pools), u"No pools are listed and none was used.\n"_s);
    QCOMPARE(UsageReport::toCsv(pools),
             u"pool,entries,hand_outs,denials,ran_out,peak_held,peak_at,mean_hold_seconds,"
             u"longest_hold_seconds,busiest_hour\r\n"_s);
    QCOMPARE(UsageReport::toJson(pools), u"{\"pools\":[]}\n"_s);
}

void TestUsageReport::listedPoolsWithoutEvents()
{
    const QList<PoolUsage> pools = UsageReport::summarize({}, {{u"Steam"_s, 3}});
    // Compared as a whole with a PoolUsage that has just its name and size set, so any other
    // figure that summarize moves from its default fails here.
    PoolUsage unused;
    unused.pool = u"Steam"_s;
    unused.entries = 3;
    QCOMPARE(pools, QList<PoolUsage>{unused});
}

QTEST_GUILESS_MAIN(TestUsageReport)
#include "tst_usagereport.moc"
