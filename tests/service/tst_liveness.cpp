/*
 * Checks when a silent client loses what it holds, by moving a fake clock and running the liveness
 * timer by hand. Each test sends messages through the request handler, advances the fixture's
 * clock and calls tick(), which runs one pass of the timer and returns what that pass logged. The
 * outcome is then read from the log lines, the key holders and the list of watched clients.
 * Nothing waits in real time, so limits are tested to the millisecond.
 */
#include "ServiceFixture.h"
#include "StderrCapture.h"
#include "common/Log.h"

#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;

// Clients that said "alive" and fell silent lose what they hold; nobody else does.
class TestLiveness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // These tests read the steps of the handling, which the debug level writes.
    void initTestCase() { setLogLevel(LogLevel::Debug); }
    void init();
    void cleanup();

    void silenceLimit_data();
    void silenceLimit();
    void countsDownEveryTick();
    void clientThatNeverSaidAliveIsKept();
    void aliveAfterReleaseOnlyStartsWatching();
    void emptyTableStillTicks();
    void errorEndsTickButKeepsTimer();
    void holderThatNeverSaidAlive_data();
    void holderThatNeverSaidAlive();

private:
    void giveDiabloPair(const QString &ip);
    QStringList tick();

    // QtTest calls init() and cleanup() around each test function and each data row, so no holder,
    // clock value or watched client carries over to the next.
    std::unique_ptr<ServiceFixture> f;
};

void TestLiveness::init()
{
    f = std::make_unique<ServiceFixture>();
    // The first asker gets D2-BASE-1 with D2-EXP-1, which is why the tests look for that key by
    // name.
    f->cdKeys.addKeys(u"Diablo2"_s, {u"D2-BASE-1"_s, u"D2-BASE-2"_s});
    f->cdKeys.addKeys(u"Diablo2_Exp"_s, {u"D2-EXP-1"_s, u"D2-EXP-2"_s});
}

void TestLiveness::cleanup()
{
    f.reset();
}

void TestLiveness::giveDiabloPair(const QString &ip)
{
    // A bare file name is enough to be taken for Diablo II, and without backslashes it needs no
    // JSON escaping.
    f->handler.Process_Cdkey(received(
        u"{\"command\":\"query_cdkey\",\"path\":\"Diablo II.exe\",\"ip\":\""_s + ip + u"\"}"));
}

QStringList TestLiveness::tick()
{
    // The capture starts right before the pass, so lines logged by earlier messages stay out of
    // the result.
    StderrCapture log;
    f->liveness.Timer_AliveTimer();
    return log.lines();
}

void TestLiveness::silenceLimit_data()
{
    QTest::addColumn<quint32>("aliveAt");
    QTest::addColumn<quint32>("silence");
    QTest::addColumn<bool>("released");
    QTest::addColumn<QString>("line");

    // The limit itself still counts as alive: 30000 - 30000 leaves 0 seconds and the client is
    // kept. One millisecond more releases it, though the log shows 0 in both cases.
    QTest::newRow("exactly 30000 ms: kept")
        << 1000u << 30000u << false << u"초기화 남은 시간 : 10.0.0.2, 0 (초)"_s;
    QTest::newRow("30001 ms: released")
        << 1000u << 30001u << true << u"login Id 초기화 : 10.0.0.2, 0 (초)"_s;
    // The client is 4999 ms over, and the whole seconds are cut towards zero, so -4.999 shows as
    // -4 and not -5.
    QTest::newRow("34999 ms: released")
        << 1000u << 34999u << true << u"login Id 초기화 : 10.0.0.2, -4 (초)"_s;
    // 0xFFFFF000 is 4096 ms before the 32-bit counter wraps, so after 30000 ms the clock reads
    // 25904. Unsigned subtraction still gives 30000; comparing the two readings directly would
    // not.
    QTest::newRow("across the wrap of the counter: kept")
        << 0xFFFFF000u << 30000u << false << u"초기화 남은 시간 : 10.0.0.2, 0 (초)"_s;
    QTest::newRow("across the wrap of the counter: released")
        << 0xFFFFF000u << 30001u << true << u"login Id 초기화 : 10.0.0.2, 0 (초)"_s;
}

void TestLiveness::silenceLimit()
{
    QFETCH(quint32, aliveAt);
    QFETCH(quint32, silence);
    QFETCH(bool, released);
    QFETCH(QString, line);

    giveDiabloPair(u"10.0.0.2"_s);
    f->accounts.addAccount(u"Steam"_s, u"user"_s, u"pw"_s, 1);
    // The clock has to be set before the alive message, because the silence is measured from that
    // message's arrival.
    f->clock.set(aliveAt);
    f->handler.Process_Cdkey(received(uR"({"command":"alive","ip":"10.0.0.2"})"_s));
    f->clock.advance(silence);

    const QStringList lines = tick();
    // Exactly one line may name the client in a pass: either the countdown or the release.
    QCOMPARE(lines.filter(u"10.0.0.2"_s), QStringList{u"TavroCdkey : "_s + line});
    QCOMPARE(f->cdKeys.Get_UseCdkey_Ip(u"D2-BASE-1"_s).isEmpty(), released);
    QCOMPARE(f->liveness.watchedClients().isEmpty(), released);
    // The timer keeps running even when the release has just emptied the table.
    QVERIFY(f->liveness.isWatching());
}

void TestLiveness::countsDownEveryTick()
{
    f->handler.Process_Cdkey(received(uR"({"command":"alive","ip":"10.0.0.2"})"_s));
    QStringList seen;
    for (int i = 0; i < 7; ++i) {
        f->clock.advance(5000);
        seen += tick();
    }
    // Passes come 5 s apart, so the remaining time falls from 25 to 0. The sixth pass is at
    // exactly 30 s and still keeps the client; the release comes with the seventh, at 35 s.
    QCOMPARE(seen, (QStringList{u"TavroCdkey : 초기화 남은 시간 : 10.0.0.2, 25 (초)"_s,
                                u"TavroCdkey : 초기화 남은 시간 : 10.0.0.2, 20 (초)"_s,
                                u"TavroCdkey : 초기화 남은 시간 : 10.0.0.2, 15 (초)"_s,
                                u"TavroCdkey : 초기화 남은 시간 : 10.0.0.2, 10 (초)"_s,
                                u"TavroCdkey : 초기화 남은 시간 : 10.0.0.2, 5 (초)"_s,
                                u"TavroCdkey : 초기화 남은 시간 : 10.0.0.2, 0 (초)"_s,
                                u"TavroCdkey : login Id 초기화 : 10.0.0.2, -5 (초)"_s}));
}

void TestLiveness::clientThatNeverSaidAliveIsKept()
{
    giveDiabloPair(u"10.0.0.3"_s);
    f->handler.Process_Cdkey(received(uR"({"command":"alive","ip":"10.0.0.2"})"_s));
    // 60 s is twice the limit for watched clients, but below the three minutes that a holder who
    // never said alive gets by default.
    f->clock.advance(60000);
    tick();
    QCOMPARE(f->cdKeys.Get_UseCdkey_Ip(u"D2-BASE-1"_s), u"10.0.0.3"_s);
}

void TestLiveness::aliveAfterReleaseOnlyStartsWatching()
{
    giveDiabloPair(u"10.0.0.2"_s);
    f->handler.Process_Cdkey(received(uR"({"command":"alive","ip":"10.0.0.2"})"_s));
    f->clock.advance(31000);
    tick();
    // The pair went back with the release. Saying alive again puts the client in the table but
    // does not return the keys; for those it has to ask.
    f->handler.Process_Cdkey(received(uR"({"command":"alive","ip":"10.0.0.2"})"_s));
    QCOMPARE(f->liveness.watchedClients(), QStringList{u"10.0.0.2"_s});
    QVERIFY(f->cdKeys.Get_UseCdkey_Ip(u"D2-BASE-1"_s).isEmpty());
}

void TestLiveness::emptyTableStillTicks()
{
    f->handler.Process_Cdkey(received(uR"({"command":"alive","ip":"10.0.0.2"})"_s));
    f->clock.advance(31000);
    tick();
    QVERIFY(f->liveness.watchedClients().isEmpty());
    // The first pass removed the only client, so the second has nothing to report and logs nothing
    // at all.
    QVERIFY(tick().isEmpty());
    QVERIFY(f->liveness.isWatching());
}

void TestLiveness::errorEndsTickButKeepsTimer()
{
    giveDiabloPair(u"10.0.0.2"_s);
    f->handler.Process_Cdkey(received(uR"({"command":"alive","ip":"10.0.0.2"})"_s));
    // With List.ini read-only the release cannot be written, which makes the pass fail halfway.
    QVERIFY(QFile::setPermissions(f->listPath(), QFile::ReadOwner));
    f->clock.advance(31000);

    const QStringList lines = tick();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(u"TavroCdkey : ProcessExcept : Cannot write "_s),
             qPrintable(lines[0]));
    QVERIFY(f->liveness.isWatching());
    // The client stays in the table after the failed release, so it is not forgotten while it
    // still holds its pair.
    QCOMPARE(f->liveness.watchedClients(), QStringList{u"10.0.0.2"_s});
}

void TestLiveness::holderThatNeverSaidAlive_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("steps"); // "ms-later what" after 10.0.0.2's hand-out
    QTest::addColumn<bool>("holds");
    QTest::addColumn<int>("releaseLines");
    const QByteArray minute = "[security]\nunconfirmed_hold_seconds=60\n";
    QTest::newRow("silent 60 s: kept") << minute << QStringList{u"60000 tick"_s} << true << 0;
    QTest::newRow("silent 60.001 s: released")
        << minute << QStringList{u"60001 tick"_s} << false << 1;
    QTest::newRow("the default is three minutes")
        << QByteArray() << QStringList{u"180000 tick"_s, u"1 tick"_s} << false << 1;
    // 100 s have passed since the first hand-out but only 50 s since the second request, which is
    // the one that counts.
    QTest::newRow("asking again starts the time anew")
        << minute << QStringList{u"50000 query"_s, u"50000 tick"_s} << true << 0;
    // The tick comes 70 s after the hand-out, past the 60 s limit. That limit no longer applies:
    // the last alive was 1 ms ago.
    QTest::newRow("saying alive makes it a watched client")
        << minute << QStringList{u"10000 alive"_s, u"60000 alive"_s, u"1 tick"_s} << true << 0;
    // The keys are gone because the client returned them, so the tick at 61 s must not log a
    // release as well.
    QTest::newRow("giving all back ends the watch")
        << minute << QStringList{u"1000 clear"_s, u"60000 tick"_s} << false << 0;
    QTest::newRow("0 keeps it") << QByteArray("[security]\nunconfirmed_hold_seconds=0\n")
                                << QStringList{u"600000 tick"_s} << true << 0;
}

void TestLiveness::holderThatNeverSaidAlive()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, steps);
    QFETCH(bool, holds);
    QFETCH(int, releaseLines);
    f->writeSettings(settings);
    giveDiabloPair(u"10.0.0.2"_s);
    QStringList lines;
    for (const QString &step : std::as_const(steps)) {
        const QStringList words = step.split(u' ');
        // The time passes first and the action follows, so "60000 tick" means a tick after 60 s of
        // silence.
        f->clock.advance(words[0].toUInt());
        // Another client reports alive, as the cafe's clients do: the watch runs.
        f->handler.Process_Cdkey(received(uR"({"command":"alive","ip":"10.0.0.9"})"_s));
        if (words[1] == u"tick")
            lines += tick();
        else if (words[1] == u"query")
            giveDiabloPair(u"10.0.0.2"_s);
        else
            f->handler.Process_Cdkey(received(u"{\"command\":\"%1\",\"ip\":\"10.0.0.2\"}"_s.arg(
                words[1] == u"clear" ? u"clear_cdkey"_s : u"alive"_s)));
    }
    QCOMPARE(!f->cdKeys.heldBy(u"Diablo2"_s, u"10.0.0.2"_s).isEmpty(), holds);
    // These release lines name the setting, which tells them apart from the lines about watched
    // clients.
    QCOMPARE(lines.filter(u"unconfirmed_hold_seconds"_s).size(), releaseLines);
}

QTEST_GUILESS_MAIN(TestLiveness)
#include "tst_liveness.moc"
