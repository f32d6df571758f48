/*
 * Short scripts of usage events, written as "kind pool" lines, are turned into UsageEvents and fed
 * one by one to a PoolExhaustion. The pool names it signals are collected and must match the
 * expected list in content and order.
 */
#include "ops/PoolExhaustion.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// A pool that runs dry is told once; it is told again only after it had a free entry again.
class TestPoolExhaustion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noticeOncePerExhaustion_data();
    void noticeOncePerExhaustion();
};

void TestPoolExhaustion::noticeOncePerExhaustion_data()
{
    // "denial Diablo2", "handout Diablo2" or "release Diablo2 ", in order.
    QTest::addColumn<QStringList>("events");
    // One pool name per notice, in the order told.
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("first denial") << QStringList{u"denial Diablo2"_s} << QStringList{u"Diablo2"_s};
    QTest::newRow("a storm of denials is one notice")
        << QStringList{u"denial Diablo2"_s, u"denial Diablo2"_s, u"denial Diablo2"_s}
        << QStringList{u"Diablo2"_s};
    QTest::newRow("re-armed by a release")
        << QStringList{u"denial Diablo2"_s, u"release Diablo2"_s, u"denial Diablo2"_s}
        << QStringList{u"Diablo2"_s, u"Diablo2"_s};
    // A hand-out re-arms as a release does, since it shows that the pool had an entry to give.
    QTest::newRow("re-armed by a hand-out")
        << QStringList{u"denial Steam"_s, u"handout Steam"_s, u"denial Steam"_s}
        << QStringList{u"Steam"_s, u"Steam"_s};
    // The release in Steam must not re-arm Diablo2, so the last denial stays silent.
    QTest::newRow("pools apart") << QStringList{u"denial Diablo2"_s, u"release Steam"_s,
                                                u"denial Steam"_s, u"denial Diablo2"_s}
                                 << QStringList{u"Diablo2"_s, u"Steam"_s};
    // Pools are matched without regard to case, but a notice carries the spelling of the denial
    // that caused it: first "Steam", then "steam".
    QTest::newRow("names without regard to case")
        << QStringList{u"denial Steam"_s, u"denial steam"_s, u"release STEAM"_s, u"denial steam"_s}
        << QStringList{u"Steam"_s, u"steam"_s};
    QTest::newRow("hand-outs alone") << QStringList{u"handout Diablo2"_s} << QStringList{};
}

void TestPoolExhaustion::noticeOncePerExhaustion()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, notices);
    PoolExhaustion exhaustion;
    QStringList told;
    // The connection is direct within one thread, so `told` is complete when the loop ends and no
    // event loop is needed.
    connect(&exhaustion, &PoolExhaustion::exhausted, this,
            [&](const QString &pool) { told.append(pool); });
    for (const QString &line : std::as_const(events)) {
        const QStringList words = line.split(u' ');
        UsageEvent event;
        // Any other first word counts as a release, so a misspelt kind in a row would not be
        // noticed here.
        event.kind = words.at(0) == u"denial"    ? UsageEvent::Kind::Denial
                     : words.at(0) == u"handout" ? UsageEvent::Kind::HandOut
                                                 : UsageEvent::Kind::Release;
        event.pool = words.at(1);
        exhaustion.note(event);
    }
    QCOMPARE(told, notices);
}

QTEST_GUILESS_MAIN(TestPoolExhaustion)
#include "tst_poolexhaustion.moc"
