#include "KeyListText.h"
#include "ServiceFixture.h"
#include "service/Protocol.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Every hand-out, release and denial reaches the usage observer once it is kept, with the pool,
// the client, the stored entry name and, for a release, why; nothing that was undone does.
class TestUsageEvents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each data row, so no row sees the hand-outs or events of another.
    void init();
    void eventsOfEachChange_data();
    void eventsOfEachChange();

private:
    // Performs one action, written as a verb and at most one argument: a client's address or the
    // plain text of a key or account.
    void run(const QString &action);

    std::unique_ptr<ServiceFixture> f;
    QStringList m_events;
};

namespace {

// 10.0.0.2 holds a Diablo II pair, 10.0.0.3 an account handed out two days ago.
const QString List = uR"([Diablo2]
<base-1>=1
<base-2>=1
[Diablo2_Exp]
<exp-1>=1
<exp-2>=1
[Steam]
<acc-1>_1=<pw-1>
<acc-2>_1=<pw-2>
[UseCdkey]
<base-1>=10.0.0.2
<exp-1>=10.0.0.2
[UseSteam]
<acc-1>_1=10.0.0.3
[ID_UseTime]
10.0.0.3=%1
)"_s;

const QString DiabloPath = u"C:\\Games\\Diablo II\\Diablo II.exe"_s;
const QString WarcraftPath = u"C:\\Games\\Warcraft III\\Frozen Throne.exe"_s;
const QString SteamPath = u"C:\\Program Files\\Steam\\steam.exe"_s;

// A path or game that is not given still goes into the message, as an empty field.
QString message(const QString &command, const QString &ip, const QString &path = {},
                const QString &game = {})
{
    return Protocol::compactJson(
        {{u"command"_s, command}, {u"ip"_s, ip}, {u"path"_s, path}, {u"game"_s, game}});
}

QString describe(const UsageEvent &event)
{
    switch (event.kind) {
    case UsageEvent::Kind::HandOut:
        // One arg() call fills all the markers at once, so a per cent sign in a stored entry is
        // not read as a marker.
        return u"handout %1 %2 %3"_s.arg(event.pool, event.entry, event.clientIp);
    case UsageEvent::Kind::Release:
        return u"release %1 %2 %3 %4"_s.arg(event.pool, event.entry, event.clientIp,
                                            UsageEvent::reasonName(event.reason));
    case UsageEvent::Kind::Denial:
        return u"denial %1 %2"_s.arg(event.pool, event.clientIp);
    }
    return {};
}

} // namespace

void TestUsageEvents::init()
{
    f = std::make_unique<ServiceFixture>();
    const QString twoDaysAgo =
        QDateTime::currentDateTime().addDays(-2).toString(Accounts::UseTimeFormat);
    // The date is filled in before the texts take their stored form, so that arg() sees only the
    // template's own %1.
    writeFile(f->listPath(), withStoredTexts(DefaultStoreKey, List.arg(twoDaysAgo)).toUtf8());
    // One test object serves all rows, so the lines of the row before would otherwise still be
    // here.
    m_events.clear();
    f->list.setUsageObserver([this](const UsageEvent &event) {
        QVERIFY(event.time.isValid());
        m_events.append(describe(event));
    });
}

void TestUsageEvents::run(const QString &action)
{
    const QStringList words = action.split(u' ');
    const QString &verb = words.at(0);
    // Empty for a verb without argument, such as "expire".
    const QString argument = words.value(1);
    if (verb == u"pair") {
        f->handler.Process_Cdkey(received(message(u"query_cdkey"_s, argument, DiabloPath)));
    } else if (verb == u"warcraft") {
        f->handler.Process_Cdkey(received(message(u"query_cdkey"_s, argument, WarcraftPath)));
    } else if (verb == u"account") {
        // The game is sent as "steam" while List.ini has [Steam]; the expected events carry the
        // spelling of List.ini.
        f->handler.Process_Cdkey(
            received(message(u"query_loginid"_s, argument, SteamPath, u"steam"_s)));
    } else if (verb == u"account-of-no-pool") {
        f->handler.Process_Cdkey(
            received(message(u"query_loginid"_s, argument, SteamPath, u"Origin"_s)));
    } else if (verb == u"clear") {
        f->handler.Process_Cdkey(received(message(u"clear_cdkey"_s, argument)));
    } else if (verb == u"silent") {
        // The PC reports in, the fixture's clock moves 1 ms past the limit, and the timer's
        // handler is called by hand: no real time has to pass.
        f->liveness.recordAlive(argument);
        f->clock.advance(Liveness::SilenceLimitMs + 1);
        f->liveness.Timer_AliveTimer();
    } else if (verb == u"expire") {
        writeFile(f->dir.filePath(u"cdset.ini"_s),
                  "[setup]\nrandom_key=0\ncheck_use_timeout=1\ntimeout_hour=12\n");
        f->accounts.Check_TimeOut();
    } else if (verb == u"reset-key") {
        f->cdKeys.resetKey(u"Diablo2"_s, argument);
    } else if (verb == u"delete-key") {
        f->cdKeys.deleteKeys(u"Diablo2"_s, {argument});
    } else if (verb == u"reset-account") {
        // Accounts are named by their stored entry, with the "_1" suffix of List.ini, whereas the
        // key calls above take the plain text.
        f->accounts.resetAccount(u"Steam"_s, f->stored(argument) + u"_1");
    } else if (verb == u"delete-account") {
        f->accounts.deleteAccounts(u"Steam"_s, {f->stored(argument) + u"_1"});
    } else if (verb == u"release-pc") {
        f->accounts.releaseEverythingOf(argument, UsageEvent::Reason::OperatorReleasedPc);
    } else if (verb == u"undone-pair") {
        // A hand-out inside a transaction that fails is not kept, so it is no event.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, f->list.transaction([&] {
            f->handler.Process_Cdkey(received(message(u"query_cdkey"_s, argument, DiabloPath)));
            throw std::runtime_error("the commit failed");
        }));
    } else {
        // Without this a misspelt verb would do nothing, and a row that expects no events would
        // pass.
        QFAIL(qPrintable(u"unknown action "_s + action));
    }
}

void TestUsageEvents::eventsOfEachChange_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("events"); // "<text>" stands for the stored form of text

    QTest::newRow("hand-out of a pair") << QStringList{u"pair 10.0.0.4"_s}
                                        << QStringList{u"handout Diablo2 <base-2> 10.0.0.4"_s,
                                                       u"handout Diablo2_Exp <exp-2> 10.0.0.4"_s};
    // The first request takes the last free base key. The second gets a single denial, for the
    // base pool and none for Diablo2_Exp.
    QTest::newRow("denial when the base pool is dry")
        << QStringList{u"pair 10.0.0.4"_s, u"pair 10.0.0.5"_s}
        << QStringList{u"handout Diablo2 <base-2> 10.0.0.4"_s,
                       u"handout Diablo2_Exp <exp-2> 10.0.0.4"_s, u"denial Diablo2 10.0.0.5"_s};
    QTest::newRow("denial of a pair type without pool")
        << QStringList{u"warcraft 10.0.0.4"_s} << QStringList{u"denial WarCraft3 10.0.0.4"_s};
    QTest::newRow("client asked") << QStringList{u"clear 10.0.0.2"_s}
                                  << QStringList{
                                         u"release Diablo2 <base-1> 10.0.0.2 client_asked"_s,
                                         u"release Diablo2_Exp <exp-1> 10.0.0.2 client_asked"_s};
    QTest::newRow("client silent")
        << QStringList{u"silent 10.0.0.3"_s}
        << QStringList{u"release Steam <acc-1>_1 10.0.0.3 client_silent"_s};
    QTest::newRow("expiry") << QStringList{u"expire"_s}
                            << QStringList{u"release Steam <acc-1>_1 10.0.0.3 expiry"_s};
    // acc-1 is released first, yet the hand-out is acc-2, not the account just given back.
    QTest::newRow("replaced by a new account, pool named as List.ini spells it")
        << QStringList{u"account 10.0.0.3"_s}
        << QStringList{u"release Steam <acc-1>_1 10.0.0.3 replaced"_s,
                       u"handout Steam <acc-2>_1 10.0.0.3"_s};
    // The old pair is given up even though the new request ends in a denial.
    QTest::newRow("replaced by a Warcraft III request")
        << QStringList{u"warcraft 10.0.0.2"_s}
        << QStringList{u"release Diablo2 <base-1> 10.0.0.2 replaced"_s,
                       u"release Diablo2_Exp <exp-1> 10.0.0.2 replaced"_s,
                       u"denial WarCraft3 10.0.0.2"_s};
    QTest::newRow("account pool dry")
        << QStringList{u"account 10.0.0.4"_s, u"account 10.0.0.5"_s}
        << QStringList{u"handout Steam <acc-2>_1 10.0.0.4"_s, u"denial Steam 10.0.0.5"_s};
    // Unlike the Warcraft III request, which is denied though List.ini has no such pool.
    QTest::newRow("a game that names no pool is no denial")
        << QStringList{u"account-of-no-pool 10.0.0.4"_s} << QStringList{};
    QTest::newRow("operator reset of a key frees its pair")
        << QStringList{u"reset-key base-1"_s}
        << QStringList{u"release Diablo2 <base-1> 10.0.0.2 operator_reset"_s,
                       u"release Diablo2_Exp <exp-1> 10.0.0.2 operator_reset"_s};
    QTest::newRow("operator reset of a free key")
        << QStringList{u"reset-key base-2"_s} << QStringList{};
    QTest::newRow("operator delete of a held key, then its holder clears")
        << QStringList{u"delete-key base-1"_s, u"clear 10.0.0.2"_s}
        << QStringList{u"release Diablo2 <base-1> 10.0.0.2 operator_delete"_s,
                       u"release Diablo2_Exp <exp-1> 10.0.0.2 client_asked"_s};
    QTest::newRow("operator reset of an account")
        << QStringList{u"reset-account acc-1"_s}
        << QStringList{u"release Steam <acc-1>_1 10.0.0.3 operator_reset"_s};
    QTest::newRow("operator delete of a held account")
        << QStringList{u"delete-account acc-1"_s}
        << QStringList{u"release Steam <acc-1>_1 10.0.0.3 operator_delete"_s};
    QTest::newRow("operator delete of a free account")
        << QStringList{u"delete-account acc-2"_s} << QStringList{};
    QTest::newRow("operator releases a PC")
        << QStringList{u"release-pc 10.0.0.2"_s}
        << QStringList{u"release Diablo2 <base-1> 10.0.0.2 operator_released_pc"_s,
                       u"release Diablo2_Exp <exp-1> 10.0.0.2 operator_released_pc"_s};
    // The same request as in the first row, which gives two events there.
    QTest::newRow("undone transaction") << QStringList{u"undone-pair 10.0.0.4"_s} << QStringList{};
}

void TestUsageEvents::eventsOfEachChange()
{
    QFETCH(QStringList, actions);
    QFETCH(QStringList, events);
    // The actions share one fixture, so a later one meets what the earlier ones left behind.
    for (const QString &action : std::as_const(actions))
        run(action);
    QStringList expected;
    // Uses the same key as the list written in init(), so both sides hold the same stored forms.
    for (const QString &event : std::as_const(events))
        expected.append(withStoredTexts(DefaultStoreKey, event));
    QCOMPARE(m_events, expected);
}

QTEST_GUILESS_MAIN(TestUsageEvents)
#include "tst_usageevents.moc"
