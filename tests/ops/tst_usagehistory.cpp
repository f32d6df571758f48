/*
 * Checks that UsageHistory::heldOverTime turns an event log and the counts held now into a
 * timeline of each pool in a window. A data row gives a script for events(), the present counts
 * for counts() and the expected lines; the single test method runs the row and compares
 * historiesText() of the result. The count held now is the fixed point: the expected figures
 * follow by undoing the events backwards from it, so a row's script and its present count must be
 * changed together.
 */
#include "EventScript.h"
#include "ops/UsageHistory.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// "Diablo2=2 Steam=0"
QHash<QString, int> counts(const QString &text)
{
    QHash<QString, int> held;
    // Skipping empty parts lets an empty text give an empty hash. A pair without a readable number
    // counts as 0.
    for (const QString &pair : text.split(u' ', Qt::SkipEmptyParts))
        held.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1).toInt());
    return held;
}

QString pointsText(const QList<HeldPoint> &points)
{
    QStringList texts;
    for (const HeldPoint &point : points)
        texts.append(point.time.toLocalTime().toString(u"HH:mm"_s) + u'='
                     + QString::number(point.held));
    return texts.join(u' ');
}

// One line a pool: "Diablo2: 19:00=1 20:00=2 23:00=2 ! 20:40=2", the denials after "!".
QStringList historiesText(const QList<PoolHistory> &histories)
{
    QStringList lines;
    for (const PoolHistory &history : histories) {
        QString line = history.pool + u": "_s + pointsText(history.held);
        // Left off when there are no denials, so an expected line without "!" also asserts that
        // none were reported.
        if (!history.denials.isEmpty())
            line += u" ! "_s + pointsText(history.denials);
        lines.append(line);
    }
    return lines;
}

} // namespace

class TestUsageHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heldOverTime_data();
    void heldOverTime();
};

void TestUsageHistory::heldOverTime_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("heldNow");
    QTest::addColumn<QStringList>("expected");

    // The window is 20:00 to 23:00 in every row.
    QTest::newRow("empty log, nothing held") << u""_s << u"Diablo2=0 Steam=0"_s << QStringList();
    QTest::newRow("empty log, held the whole window")
        << u""_s << u"Diablo2=2 Steam=0"_s << QStringList{u"Diablo2: 20:00=2 23:00=2"_s};
    QTest::newRow("hand-outs and releases inside the window")
        << u"20:30 + Diablo2 k1\n21:00 + Diablo2 k2\n22:00 - Diablo2 k1\n"_s << u"Diablo2=1"_s
        << QStringList{u"Diablo2: 20:00=0 20:30=1 21:00=2 22:00=1 23:00=1"_s};
    QTest::newRow("events before the window change nothing")
        << u"18:00 + Diablo2 k1\n19:00 - Diablo2 k1\n19:30 + Diablo2 k3\n21:00 + Diablo2 k2\n"_s
        << u"Diablo2=2"_s << QStringList{u"Diablo2: 20:00=1 21:00=2 23:00=2"_s};
    // The denial at 19:30 lies before the window, so it does not get the pool listed either.
    QTest::newRow("only events before the window and nothing held")
        << u"18:00 + Diablo2 k1\n19:00 - Diablo2 k1\n19:30 ! Diablo2\n"_s << u"Diablo2=0"_s
        << QStringList();
    QTest::newRow("denials are marked at the count held")
        << u"19:50 ! Steam\n20:10 + Steam a1\n20:20 ! Steam\n21:00 - Steam a1\n21:30 ! Steam\n"_s
        << u"Steam=0"_s
        << QStringList{u"Steam: 20:00=0 20:10=1 21:00=0 23:00=0 ! 20:20=1 21:30=0"_s};
    // Undoing 20:20 takes 1 to 0; undoing 20:10 would give -1 and stays at 0. The count then does
    // not change at 20:10, so no point appears there.
    QTest::newRow("never fewer than none")
        << u"20:10 + Diablo2 k1\n20:20 + Diablo2 k2\n"_s << u"Diablo2=1"_s
        << QStringList{u"Diablo2: 20:00=0 20:20=1 23:00=1"_s};
    // Undone from 3: the release gives 4, the hand-outs 3 and then 2. The window opens at 2, and
    // 21:00 gets one point, not three.
    QTest::newRow("events at one time end at the last count")
        << u"21:00 + Diablo2 k1\n21:00 + Diablo2 k2\n21:00 - Diablo2 k3\n"_s << u"Diablo2=3"_s
        << QStringList{u"Diablo2: 20:00=2 21:00=3 23:00=3"_s};
    QTest::newRow("events after now are left out")
        << u"21:00 + Diablo2 k1\n23:30 + Diablo2 k2\n"_s << u"Diablo2=1"_s
        << QStringList{u"Diablo2: 20:00=0 21:00=1 23:00=1"_s};
    QTest::newRow("an event at the window's start opens it")
        << u"20:00 + Diablo2 k1\n"_s << u"Diablo2=1"_s
        << QStringList{u"Diablo2: 20:00=1 23:00=1"_s};
    QTest::newRow("pool names match without letter case, named as held now")
        << u"20:30 + DIABLO2 k1\n21:00 + diablo2 k2\n"_s << u"Diablo2=2"_s
        << QStringList{u"Diablo2: 20:00=0 20:30=1 21:00=2 23:00=2"_s};
    QTest::newRow("a pool not held now is named by its first event")
        << u"20:30 + RockStar r1\n21:00 - ROCKSTAR r1\n21:10 ! rockstar\n"_s << u"Steam=0"_s
        << QStringList{u"RockStar: 20:00=0 20:30=1 21:00=0 23:00=0 ! 21:10=0"_s};
    // Sorted without letter case: by character code "WarCraft3" would come before "steam".
    // Diablo2, with nothing held and no events, is left out.
    QTest::newRow("pools in the order of their names")
        << u"20:30 + steam a1\n20:35 - steam a1\n20:40 + Diablo2_Exp x1\n"_s
        << u"WarCraft3=1 Diablo2=0 Diablo2_Exp=1"_s
        << QStringList{u"Diablo2_Exp: 20:00=0 20:40=1 23:00=1"_s,
                       u"steam: 20:00=0 20:30=1 20:35=0 23:00=0"_s,
                       u"WarCraft3: 20:00=1 23:00=1"_s};
}

void TestUsageHistory::heldOverTime()
{
    QFETCH(QString, script);
    QFETCH(QString, heldNow);
    QFETCH(QStringList, expected);

    const QList<PoolHistory> histories =
        UsageHistory::heldOverTime(events(script), counts(heldNow), at(u"20:00"_s), at(u"23:00"_s));
    QCOMPARE(historiesText(histories), expected);
}

QTEST_GUILESS_MAIN(TestUsageHistory)
#include "tst_usagehistory.moc"
