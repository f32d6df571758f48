/*
 * Runs the account pools against a real List.ini in a temporary folder. A test writes a starting
 * text in which "<text>" marks stand for encoded values, calls an operation on the pools, and
 * compares the resulting file, the returned values and the number of change signals with what its
 * table row expects. File comparisons cover the whole text, so section order, emptied section
 * headers and records of other clients count too. The fixture owns the settings and the key list,
 * and the pools are built on that key list, so the pools have to be dropped before the fixture
 * replaces it or goes away.
 */
#include "CommitCounter.h"
#include "KeyListFixture.h"
#include "KeyListText.h"
#include "StderrCapture.h"
#include "TestFiles.h"
#include "common/Errors.h"
#include "common/IniDocument.h"
#include "common/StoredText.h"
#include "store/Accounts.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

// The account pools in List.ini: which account a client gets, what a hand-out and a release take
// away, the expiry of use times, and the operator's edits of the pools.
class TestAccounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before and cleanup after each data row, so a row starts with a new folder
    // and no row sees another's List.ini.
    void init();
    void cleanup();

    void withoutListFileNothingHappens();
    // Qt Test pairs a slot with its table by name: the slot ending in _data runs first and fills
    // the rows, then the slot without the ending runs once per row. Renaming one of the two breaks
    // the pair.
    void firstFreeAccount_data();
    void firstFreeAccount();
    void entryThatIsNoStoredAccountIsSkippedLoudly_data();
    void entryThatIsNoStoredAccountIsSkippedLoudly();
    void handOut_data();
    void handOut();
    void useTimeIsOneLocalStampPerClient();
    void clearAutoLoginId_data();
    void clearAutoLoginId();
    void clearAllIdSignalsOnlyWhenAHoldingWent_data();
    void clearAllIdSignalsOnlyWhenAHoldingWent();

    void expiry_data();
    void expiry();
    void unreadableUseTimeStopsThePass_data();
    void unreadableUseTimeStopsThePass();
    void unreadableFirstUseTimeReleasesNothing();

    void deleteAccountsTakesTheHoldersUseTime_data();
    void deleteAccountsTakesTheHoldersUseTime();
    void resetAccount_data();
    void resetAccount();
    void addAccount_data();
    void addAccount();
    void addAccountRefusesUnstorableText_data();
    void addAccountRefusesUnstorableText();
    void rowsDecodeIdPasswordAndSuffix();
    void unreadableEntryIsARowWithItsLine();
    void poolsTallyAndFindingAnId();
    void replacedPasswordKeepsTheHolder();

    void eachOperationCommitsAtMostOnce_data();
    void eachOperationCommitsAtMostOnce();

private:
    void reopen(const QByteArray &setupLines);
    QDateTime useTime(const QString &ip) const;
    QString listTextWithUseTime(const QString &ip, const QString &replacement) const;
    // Shares its name with the test slot handOut(). This one is no slot, so Qt Test does not take
    // it for a test.
    QString handOut(const QString &service, const QString &ip);

    std::unique_ptr<KeyListFixture> m_store;
    // Declared after m_store so that it is destroyed first; the pools work on the key list that
    // the fixture owns.
    std::unique_ptr<Accounts> m_accounts;
};

namespace {

const QString Steam = u"Steam"_s;

// An operation of the pools, for a table of cases.
using AccountsOperation = std::function<void(Accounts &accounts)>;
const QString UseTimeSection = u"ID_UseTime"_s;

// Builds entry names the way List.ini holds them: stored(u"st-one"_s) + u"_11"_s names the same
// entry as "<st-one>_11" in the list texts. This works because one text under one key gives one
// stored form.
QString stored(const QString &clearText)
{
    return EncodeStoredText(clearText, StoreKey);
}

// A use time the given number of seconds before now (negative: ahead of now).
QString stampAgo(qint64 seconds)
{
    // The sign is turned round, so stampAgo(20 * Hour) lies 20 hours back and stampAgo(-14 * Hour)
    // lies 14 hours ahead. The text is local time in whole seconds, without a zone.
    return QDateTime::currentDateTime().addSecs(-seconds).toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

constexpr qint64 Minute = 60;
constexpr qint64 Hour = 60 * Minute;

// One text line per row of the account view, easy to compare as a whole.
QStringList describe(const QList<Accounts::Row> &rows)
{
    QStringList lines;
    for (const Accounts::Row &row : rows)
        lines.append(QStringList{row.id, row.password, row.suffix, row.holderIp}.join(u" | "_s));
    return lines;
}

// Two Steam accounts, a RockStar account, one Diablo II pair and one account without suffix.
const QString Pools = u"[Steam]\n<st-one>_11=<pw-one>\n<st-two>_12=<pw-two>\n"
                      u"[RockStar]\n<rs-one>_21=<pw-rs>\n"
                      u"[Steam-gta5]\n<gta-id>=<gta-pw>\n"
                      u"[Diablo2]\n<base-1>=1\n[Diablo2_Exp]\n<exp-1>=1\n"_s;

// 192.168.0.2 holds a Diablo II pair and the first Steam account, 192.168.0.21 the second one.
const QString TwoClients = u"[UseCdkey]\n<base-1>=192.168.0.2\n<exp-1>=192.168.0.2\n"
                           u"[Diablo2_LastUseCdkey]\n<base-1>=192.168.0.2\n"
                           u"[UseSteam]\n<st-one>_11=192.168.0.2\n<st-two>_12=192.168.0.21\n"
                           u"[ID_UseTime]\n192.168.0.2=2026-01-01 10:00:00\n"
                           u"192.168.0.21=2026-01-01 11:00:00\n"_s;

} // namespace

// List.ini text with every "<clear text>" replaced by its stored form.
void TestAccounts::init()
{
    m_store = std::make_unique<KeyListFixture>();
    // With no extra lines cdset.ini holds just the store key, so a test that says nothing else
    // runs with the default expiry settings.
    reopen({});
}

void TestAccounts::cleanup()
{
    // The pools go first, while the key list they were built on still exists.
    m_accounts.reset();
    m_store.reset();
}

// Starts over with fresh objects on new settings.
void TestAccounts::reopen(const QByteArray &setupLines)
{
    // The reset can't be left to the assignment below: make_unique is evaluated first, so the
    // fixture would destroy the old key list while the old pools still stood on it.
    m_accounts.reset();
    m_accounts = std::make_unique<Accounts>(m_store->reopen(setupLines));
}

QDateTime TestAccounts::useTime(const QString &ip) const
{
    // Reads the file itself rather than asking the pools, so the result is what reached the disk.
    const IniDocument doc = IniDocument::fromBytes(readFile(m_store->listPath));
    // A text that doesn't match the format gives an invalid QDateTime.
    return QDateTime::fromString(doc.value(UseTimeSection, ip), Accounts::UseTimeFormat);
}

// The file's text with the use time of `ip` replaced, for comparing it as a whole.
QString TestAccounts::listTextWithUseTime(const QString &ip, const QString &replacement) const
{
    IniDocument doc = IniDocument::fromBytes(readFile(m_store->listPath));
    // A use time that is absent stays absent, so a hand-out that failed to write one still differs
    // from an expected text containing NOW.
    if (doc.hasEntry(UseTimeSection, ip))
        doc.setValue(UseTimeSection, ip, replacement);
    return doc.toText();
}

// What the request handling does for an account request: pick, then mark it by its clear ID.
// Returns the clear ID, empty when there was none.
QString TestAccounts::handOut(const QString &service, const QString &ip)
{
    QString id;
    QString password;
    QString suffix;
    // On a miss nothing is marked, so the client's earlier holdings are left as they are.
    if (!m_accounts->Get_AutoLoginId(service, u"param"_s, id, password, suffix))
        return {};
    // The pick itself reserves nothing; the account counts as held once this call has written the
    // holder record. The clear ID and the suffix together lead back to the entry.
    m_accounts->replaceHoldingsWith(service, id, suffix, ip);
    return id;
}

void TestAccounts::entryThatIsNoStoredAccountIsSkippedLoudly_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("expected"); // the ID handed out, or empty
    QTest::addColumn<int>("line");

    // A clear ID or a clear password is enough to rule an entry out, and the search then goes on
    // to the next account instead of giving up.
    QTest::newRow("an ID typed in clear")
        << u"[Steam]\nuser01_5=<pw-one>\n<st-two>_12=<pw-two>\n"_s << u"st-two"_s << 2;
    QTest::newRow("a password typed in clear")
        << u"[Steam]\n<st-one>_11=secret\n<st-two>_12=<pw-two>\n"_s << u"st-two"_s << 2;
    QTest::newRow("the only account") << u"[Steam]\n\nuser01_5=<pw-one>\n"_s << QString() << 3;
}

void TestAccounts::entryThatIsNoStoredAccountIsSkippedLoudly()
{
    QFETCH(QString, list);
    QFETCH(QString, expected);
    QFETCH(int, line);
    m_store->writeList(list);
    StderrCapture log;
    // The second request meets the same unchanged file. It must give the same answer but add no
    // second message, which the comparison after the loop checks by expecting exactly one matching
    // line.
    for (int request = 0; request < 2; ++request) {
        QString id;
        QString password;
        QString suffix;
        QCOMPARE(m_accounts->Get_AutoLoginId(Steam, {}, id, password, suffix), !expected.isEmpty());
        QCOMPARE(id, expected);
    }
    // Once per version of the file, without the entry's text.
    QCOMPARE(log.lines().filter(u"stored account"_s),
             QStringList{u"TavroCdkey : Get_AutoLoginId : the entry on line %1 of [Steam] is not a "
                         u"stored account and is never handed out"_s.arg(line)});
    // The rejected text may be a real ID or password typed by hand, so the log may point to its
    // line but not quote it.
    QVERIFY(log.lines().filter(u"user01"_s).isEmpty());
    QVERIFY(log.lines().filter(u"secret"_s).isEmpty());
}

void TestAccounts::withoutListFileNothingHappens()
{
    // Expiry is switched on with the shortest sensible limit, so Check_TimeOut gets past its
    // settings and has to cope with the file's absence.
    reopen("check_use_timeout=1\ntimeout_hour=0\n");
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);
    QString id = u"id"_s;
    QString password = u"pw"_s;
    QString suffix = u"7"_s;

    QVERIFY(!m_accounts->Get_AutoLoginId(Steam, QString(), id, password, suffix));
    // A miss leaves the caller's three outputs as they were; it does not clear them.
    QCOMPARE(QStringList({id, password, suffix}), QStringList({u"id"_s, u"pw"_s, u"7"_s}));
    m_accounts->replaceHoldingsWith(Steam, u"st-one"_s, u"11"_s, u"192.168.0.2"_s);
    QVERIFY(!m_accounts->releaseEverythingOf(u"192.168.0.2"_s, UsageEvent::Reason::ClientAsked));
    QCOMPARE(m_accounts->Get_UseLoginId_Ip(Steam, u"st-one"_s, u"11"_s), QString());
    m_accounts->Check_TimeOut();
    QVERIFY(m_accounts->rows(Steam).isEmpty());
    m_accounts->deleteAccounts(Steam, {stored(u"st-one"_s) + u"_11"_s});
    m_accounts->resetAccount(Steam, stored(u"st-one"_s) + u"_11"_s);
    QCOMPARE(changed.count(), 0);
    // The operations above, writers included, must not create List.ini, not even an empty one. The
    // fixture leaves the lock file out of this listing.
    QCOMPARE(m_store->folderEntries(), QStringList{u"cdset.ini"_s});
}

void TestAccounts::firstFreeAccount_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("suffix");

    // The tables below share Pools, where <st-one> comes before <st-two> in [Steam], so a result
    // of st-two shows that the first account was passed over.
    QTest::newRow("first in file order")
        << Pools << Steam << true << u"st-one"_s << u"pw-one"_s << u"11"_s;
    QTest::newRow("held first account passed over")
        << Pools + u"[UseSteam]\n<st-one>_11=192.168.0.2\n"_s << Steam << true << u"st-two"_s
        << u"pw-two"_s << u"12"_s;
    // A holder record counts by its value, not by being there: "<st-one>_11=" names no client, so
    // st-one is still handed out.
    QTest::newRow("holder record with empty value leaves the account free")
        << Pools + u"[UseSteam]\n<st-one>_11=\n"_s << Steam << true << u"st-one"_s << u"pw-one"_s
        << u"11"_s;
    // Both the pool and its holder section are found regardless of letter case: the request for
    // "steam" reads [Steam] and [USESTEAM].
    QTest::newRow("holder sections in other letter case")
        << Pools + u"[USESTEAM]\n<st-one>_11=192.168.0.2\n"_s << u"steam"_s << true << u"st-two"_s
        << u"pw-two"_s << u"12"_s;
    // Holder records are kept per service. The same entry name under [UseRockStar] says nothing
    // about the Steam pool.
    QTest::newRow("holder record of another service does not count")
        << Pools + u"[UseRockStar]\n<st-one>_11=192.168.0.2\n"_s << Steam << true << u"st-one"_s
        << u"pw-one"_s << u"11"_s;
    QTest::newRow("name without suffix")
        << Pools << u"Steam-gta5"_s << true << u"gta-id"_s << u"gta-pw"_s << QString();
    // A missing password doesn't rule an account out. It is handed out with an empty one, unlike a
    // password that can't be decoded.
    QTest::newRow("entry without value")
        << u"[Steam]\n<st-one>_11=\n"_s << Steam << true << u"st-one"_s << QString() << u"11"_s;
    // The name is split at the underscores and just the second part is the suffix, so
    // "<st-one>_11_99" yields 11 and the 99 is dropped.
    QTest::newRow("further parts of the name ignored")
        << u"[Steam]\n<st-one>_11_99=<pw-one>\n"_s << Steam << true << u"st-one"_s << u"pw-one"_s
        << u"11"_s;
    QTest::newRow("every account held")
        << Pools + u"[UseSteam]\n<st-one>_11=192.168.0.2\n<st-two>_12=192.168.0.3\n"_s << Steam
        << false << QString() << QString() << QString();
    QTest::newRow("service without section")
        << Pools << u"Steam-battleground"_s << false << QString() << QString() << QString();
}

void TestAccounts::firstFreeAccount()
{
    QFETCH(QString, list);
    QFETCH(QString, service);
    QFETCH(bool, found);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, suffix);
    m_store->writeList(list);
    // Picking is a pure read, so the bytes of the file must be the same afterwards, hit or miss.
    const QByteArray before = readFile(m_store->listPath);

    // Outputs start with other texts: a miss leaves them, a hit sets all three.
    QString gotId = u"old id"_s;
    QString gotPassword = u"old password"_s;
    QString gotSuffix = u"old suffix"_s;
    QCOMPARE(m_accounts->Get_AutoLoginId(service, u"param"_s, gotId, gotPassword, gotSuffix),
             found);
    if (found) {
        QCOMPARE(gotId, id);
        QCOMPARE(gotPassword, password);
        QCOMPARE(gotSuffix, suffix);
    } else {
        // Checked against the starting texts and not against empty ones, which would hide an
        // output that was cleared on a miss.
        QCOMPARE(QStringList({gotId, gotPassword, gotSuffix}),
                 QStringList({u"old id"_s, u"old password"_s, u"old suffix"_s}));
    }
    QCOMPARE(readFile(m_store->listPath), before);
}

void TestAccounts::handOut_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("id");    // empty: none handed out
    QTest::addColumn<QString>("after"); // the client's new use time reads NOW

    QTest::newRow("new client")
        << Pools << Steam << u"192.168.0.5"_s << u"st-one"_s
        << Pools + u"[UseSteam]\n<st-one>_11=192.168.0.5\n[ID_UseTime]\n192.168.0.5=NOW\n"_s;
    // The pick looks for a free account before anything is released, so the client's own account
    // counts as held. With one RockStar account there is nothing left to give, and the client
    // keeps both the account and the old use time.
    QTest::newRow("client holding the only account gets none and keeps it")
        << Pools
               + u"[UseRockStar]\n<rs-one>_21=192.168.0.5\n[ID_UseTime]\n192.168.0.5=2026-01-01 10:00:00\n"_s
        << u"RockStar"_s << u"192.168.0.5"_s << QString()
        << Pools
               + u"[UseRockStar]\n<rs-one>_21=192.168.0.5\n[ID_UseTime]\n192.168.0.5=2026-01-01 10:00:00\n"_s;
    // The client's own st-one is still marked during the pick, so st-two is chosen. Marking it
    // then removes the st-one record, and the client ends with one account and not two.
    QTest::newRow("holder of the first account gets the second, the first goes")
        << Pools
               + u"[UseSteam]\n<st-one>_11=192.168.0.5\n[ID_UseTime]\n192.168.0.5=2026-01-01 10:00:00\n"_s
        << Steam << u"192.168.0.5"_s << u"st-two"_s
        << Pools + u"[UseSteam]\n<st-two>_12=192.168.0.5\n[ID_UseTime]\n192.168.0.5=NOW\n"_s;
    // A hand-out takes away what the client held in other services as well. The last-use sections
    // stay, and [UseCdkey] and [UseRockStar] keep their headers though their last entries are
    // gone.
    QTest::newRow("a Steam account costs the RockStar account and the Diablo II pair")
        << Pools
               + u"[UseCdkey]\n<base-1>=192.168.0.2\n<exp-1>=192.168.0.2\n"
                 u"[Diablo2_LastUseCdkey]\n<base-1>=192.168.0.2\n"
                 u"[Diablo2_Exp_LastUseCdkey]\n<exp-1>=192.168.0.2\n"
                 u"[UseRockStar]\n<rs-one>_21=192.168.0.2\n"
                 u"[UseSteam]\n<st-one>_11=192.168.0.21\n"
                 u"[ID_UseTime]\n192.168.0.2=2026-01-01 10:00:00\n"
                 u"192.168.0.21=2026-01-01 11:00:00\n"_s
        << Steam << u"192.168.0.2"_s << u"st-two"_s
        << Pools
               + u"[UseCdkey]\n"
                 u"[Diablo2_LastUseCdkey]\n<base-1>=192.168.0.2\n"
                 u"[Diablo2_Exp_LastUseCdkey]\n<exp-1>=192.168.0.2\n"
                 u"[UseRockStar]\n"
                 u"[UseSteam]\n<st-one>_11=192.168.0.21\n<st-two>_12=192.168.0.2\n"
                 u"[ID_UseTime]\n192.168.0.21=2026-01-01 11:00:00\n192.168.0.2=NOW\n"_s;
    QTest::newRow("use time alone is replaced")
        << Pools
               + u"[ID_UseTime]\n192.168.0.5=2026-01-01 10:00:00\n192.168.0.6=2026-01-01 11:00:00\n"_s
        << Steam << u"192.168.0.5"_s << u"st-one"_s
        << Pools
               + u"[ID_UseTime]\n192.168.0.6=2026-01-01 11:00:00\n192.168.0.5=NOW\n"
                 u"[UseSteam]\n<st-one>_11=192.168.0.5\n"_s;
    // Without a suffix the holder record is named by the stored ID alone, with no trailing
    // underscore.
    QTest::newRow("name without suffix is the holder record's name")
        << Pools << u"Steam-gta5"_s << u"192.168.0.5"_s << u"gta-id"_s
        << Pools + u"[UseSteam-gta5]\n<gta-id>=192.168.0.5\n[ID_UseTime]\n192.168.0.5=NOW\n"_s;
}

void TestAccounts::handOut()
{
    QFETCH(QString, before);
    QFETCH(QString, service);
    QFETCH(QString, ip);
    QFETCH(QString, id);
    QFETCH(QString, after);
    m_store->writeList(before);
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);
    // Use times are stored in whole seconds. A hand-out at 10:00:00.700 is written as 10:00:00,
    // which would lie before an exact start time, so the start is moved back by one second.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);

    QCOMPARE(handOut(service, ip), id);
    // A hand-out changes the holders; a miss changes nothing.
    QCOMPARE(changed.count(), id.isEmpty() ? 0 : 1);
    if (id.isEmpty()) {
        // Nothing was handed out, so the use time in the file is still the old one and the text is
        // compared without putting NOW in.
        QCOMPARE(m_store->listText(), withStoredTexts(StoreKey, after));
        return;
    }
    // The time itself can't be known beforehand. It is checked against a range here, then replaced
    // by NOW so that the rest of the file can be compared exactly.
    const QDateTime stamp = useTime(ip);
    QVERIFY2(stamp >= start && stamp <= QDateTime::currentDateTime().addSecs(1),
             qPrintable(stamp.toString(Qt::ISODate)));
    QCOMPARE(listTextWithUseTime(ip, u"NOW"_s), withStoredTexts(StoreKey, after));
}

void TestAccounts::useTimeIsOneLocalStampPerClient()
{
    m_store->writeList(Pools);
    const QString client = u"192.168.0.5"_s;
    const QRegularExpression form(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"_s);

    // Changing the service and coming back must leave one use time, not one per service or per
    // hand-out. The third request succeeds because the RockStar hand-out freed the Steam account
    // again.
    for (const QString &service : {Steam, u"RockStar"_s, Steam}) {
        const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
        QVERIFY(!handOut(service, client).isEmpty());
        const IniDocument doc = IniDocument::fromBytes(readFile(m_store->listPath));
        QCOMPARE(doc.entryNames(UseTimeSection), QStringList{client});
        const QString text = doc.value(UseTimeSection, client);
        QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
        // The format is written out here instead of taken from Accounts::UseTimeFormat, so a
        // change of that constant fails this test. Lists already on disk depend on the form.
        const QDateTime stamp = QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
        QVERIFY2(stamp >= start && stamp <= QDateTime::currentDateTime().addSecs(1),
                 qPrintable(text));
    }
}

void TestAccounts::clearAutoLoginId_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("after");
    // True when a key or an account was given up. Dropping a use time alone doesn't count.
    QTest::addColumn<bool>("released");

    // Keys, account and use time go together, while [Diablo2_LastUseCdkey] still remembers the
    // client afterwards.
    QTest::newRow("client with keys, account and use time")
        << Pools + TwoClients << u"192.168.0.2"_s
        << Pools
               + u"[UseCdkey]\n[Diablo2_LastUseCdkey]\n<base-1>=192.168.0.2\n"
                 u"[UseSteam]\n<st-two>_12=192.168.0.21\n"
                 u"[ID_UseTime]\n192.168.0.21=2026-01-01 11:00:00\n"_s
        << true;
    QTest::newRow("client whose IP another one's begins with")
        << Pools + TwoClients << u"192.168.0.21"_s
        << Pools
               + u"[UseCdkey]\n<base-1>=192.168.0.2\n<exp-1>=192.168.0.2\n"
                 u"[Diablo2_LastUseCdkey]\n<base-1>=192.168.0.2\n"
                 u"[UseSteam]\n<st-one>_11=192.168.0.2\n"
                 u"[ID_UseTime]\n192.168.0.2=2026-01-01 10:00:00\n"_s
        << true;
    // A leftover use time is cleaned away, so the file does change although the call reports that
    // nothing was released.
    QTest::newRow("use time alone") << Pools + u"[ID_UseTime]\n192.168.0.2=2026-01-01 10:00:00\n"_s
                                    << u"192.168.0.2"_s << Pools + u"[ID_UseTime]\n"_s << false;
    QTest::newRow("beginning of an IP")
        << Pools + TwoClients << u"192.168.0"_s << Pools + TwoClients << false;
    QTest::newRow("client holding nothing")
        << Pools + TwoClients << u"10.0.0.1"_s << Pools + TwoClients << false;
}

void TestAccounts::clearAutoLoginId()
{
    QFETCH(QString, before);
    QFETCH(QString, ip);
    QFETCH(QString, after);
    QFETCH(bool, released);
    m_store->writeList(before);

    QCOMPARE(m_accounts->releaseEverythingOf(ip, UsageEvent::Reason::ClientAsked), released);
    QCOMPARE(m_store->listText(), withStoredTexts(StoreKey, after));
    // The first call left nothing to release, so a repeated request must report false, also for
    // rows where the first one returned true.
    QVERIFY(!m_accounts->releaseEverythingOf(ip, UsageEvent::Reason::ClientAsked));
}

void TestAccounts::clearAllIdSignalsOnlyWhenAHoldingWent_data()
{
    // Same cases as for the release itself; here the column "released" gives the number of
    // signals.
    clearAutoLoginId_data();
}

void TestAccounts::clearAllIdSignalsOnlyWhenAHoldingWent()
{
    QFETCH(QString, before);
    QFETCH(QString, ip);
    QFETCH(QString, after);
    QFETCH(bool, released);
    m_store->writeList(before);
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);

    m_accounts->releaseEverythingOf(ip, UsageEvent::Reason::ClientAsked);
    // The row with a use time alone matters here: the file is rewritten, yet no signal comes
    // because no account or key changed hands.
    QCOMPARE(changed.count(), released ? 1 : 0);
    QCOMPARE(m_store->listText(), withStoredTexts(StoreKey, after));
    m_accounts->releaseEverythingOf(ip, UsageEvent::Reason::ClientAsked);
    // The count is a total over both calls, so an unchanged number shows that the second release
    // was silent.
    QCOMPARE(changed.count(), released ? 1 : 0);
}

void TestAccounts::expiry_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<bool>("expired");

    // The limit of 0 hours would let the stamp expire if the check were on, so this row shows that
    // the switch alone prevents it.
    const QByteArray off = "check_use_timeout=0\ntimeout_hour=0\n";
    const QByteArray twelve = "check_use_timeout=1\ntimeout_hour=12\n";
    const QByteArray byDefault = "check_use_timeout=1\n";
    const QByteArray zero = "check_use_timeout=1\ntimeout_hour=0\n";
    QTest::newRow("switched off, 1000 hours") << off << stampAgo(1000 * Hour) << false;
    QTest::newRow("not set, 1000 hours") << QByteArray() << stampAgo(1000 * Hour) << false;
    // The rows fit a rule of whole hours that must exceed the limit: 12h59m counts as 12, and 12
    // is not more than 12; 13h01m counts as 13 and expires. The minute of distance from the
    // boundary keeps the test's own running time from tipping the result.
    QTest::newRow("12 hours, 12h59m") << twelve << stampAgo(12 * Hour + 59 * Minute) << false;
    QTest::newRow("12 hours, 13h01m") << twelve << stampAgo(13 * Hour + Minute) << true;
    // With no timeout_hour set, the results are the same as with 12.
    QTest::newRow("default hours, 12h59m")
        << byDefault << stampAgo(12 * Hour + 59 * Minute) << false;
    QTest::newRow("default hours, 13h01m") << byDefault << stampAgo(13 * Hour + Minute) << true;
    // A limit of 0 does not mean at once: 59 minutes count as 0 full hours, which is not more than
    // 0, so an account is kept for up to an hour.
    QTest::newRow("0 hours, 59m") << zero << stampAgo(59 * Minute) << false;
    QTest::newRow("0 hours, 1h01m") << zero << stampAgo(Hour + Minute) << true;
    // The distance counts in both directions. A stamp 14 hours ahead, as after a clock was set
    // back, expires, while 12h30m ahead counts as 12 hours and stays.
    QTest::newRow("12 hours, 14h ahead") << twelve << stampAgo(-14 * Hour) << true;
    QTest::newRow("12 hours, 12h30m ahead")
        << twelve << stampAgo(-(12 * Hour + 30 * Minute)) << false;
    // 0 full hours are more than -1, so a negative limit releases a client at the next pass,
    // however recent its use time.
    QTest::newRow("-1 hours, just now")
        << QByteArray("check_use_timeout=1\ntimeout_hour=-1\n") << stampAgo(0) << true;
    // An empty use time is passed over: the client keeps its holdings and, unlike with an
    // unreadable text, no error is thrown.
    QTest::newRow("empty use time") << zero << QString() << false;
}

void TestAccounts::expiry()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, stamp);
    QFETCH(bool, expired);
    // The settings differ from row to row, so the pools made by init are replaced before the list
    // is written.
    reopen(setup);
    // 192.168.0.2 holds a pair and an account; 192.168.0.21 holds keys only and has no use time.
    const QString lastUse = u"[Diablo2_LastUseCdkey]\n<base-1>=192.168.0.2\n"
                            u"[Diablo2_Exp_LastUseCdkey]\n<exp-1>=192.168.0.2\n"_s;
    const QString pools =
        u"[Steam]\n<st-one>_11=<pw-one>\n"
        u"[Diablo2]\n<base-1>=1\n<base-2>=1\n[Diablo2_Exp]\n<exp-1>=1\n<exp-2>=1\n"_s;
    m_store->writeList(pools
                       + u"[UseCdkey]\n<base-1>=192.168.0.2\n<exp-1>=192.168.0.2\n"
                         u"<base-2>=192.168.0.21\n<exp-2>=192.168.0.21\n"_s
                       + lastUse
                       + u"[UseSteam]\n<st-one>_11=192.168.0.2\n[ID_UseTime]\n192.168.0.2="_s
                       + stamp + u"\n"_s);
    // Taken after writing, so an unexpired row proves that the pass didn't rewrite the file, even
    // with equal content in another form.
    const QByteArray before = readFile(m_store->listPath);
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);

    m_accounts->Check_TimeOut();
    if (!expired) {
        QCOMPARE(readFile(m_store->listPath), before);
        QCOMPARE(changed.count(), 0);
        return;
    }
    QCOMPARE(m_store->listText(),
             withStoredTexts(StoreKey,
                             pools + u"[UseCdkey]\n<base-2>=192.168.0.21\n<exp-2>=192.168.0.21\n"_s
                                 + lastUse + u"[UseSteam]\n[ID_UseTime]\n"_s));
    // One signal for the pass, though two keys and an account were released.
    QCOMPARE(changed.count(), 1);
}

void TestAccounts::unreadableUseTimeStopsThePass_data()
{
    QTest::addColumn<QString>("stamp");

    // The first three don't have the stored form. The last two do, but name a day or an hour that
    // doesn't exist, so checking the shape alone would let them through.
    QTest::newRow("word") << u"yesterday"_s;
    QTest::newRow("ISO form with T") << u"2026-12-15T18:04:11"_s;
    QTest::newRow("regional short form") << u"15.12.2026 18:04"_s;
    QTest::newRow("no such day") << u"2026-02-30 10:00:00"_s;
    QTest::newRow("no such hour") << u"2026-12-15 25:00:00"_s;
}

void TestAccounts::unreadableUseTimeStopsThePass()
{
    QFETCH(QString, stamp);
    reopen("check_use_timeout=1\ntimeout_hour=12\n");
    // 20 hours are well over the limit of 12, so the first and the third client would both be
    // released if the second one's record could be read.
    const QString old = stampAgo(20 * Hour);
    const QString pools = u"[Steam]\n<st-1>_1=<pw>\n<st-2>_2=<pw>\n<st-3>_3=<pw>\n"_s;
    const QString laterClients = u"<st-2>_2=192.168.0.2\n<st-3>_3=192.168.0.3\n"_s;
    const QString laterTimes = u"192.168.0.2=%1\n192.168.0.3=%2\n"_s.arg(stamp, old);
    m_store->writeList(pools + u"[UseSteam]\n<st-1>_1=192.168.0.1\n"_s + laterClients
                       + u"[ID_UseTime]\n192.168.0.1="_s + old + u"\n"_s + laterTimes);
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);

    // The client before the unreadable record is released, the one after it is not looked at.
    const QString after = withStoredTexts(StoreKey, pools + u"[UseSteam]\n"_s + laterClients
                                                        + u"[ID_UseTime]\n"_s + laterTimes);
    for (int pass = 0; pass < 2; ++pass) {
        try {
            m_accounts->Check_TimeOut();
            QFAIL("the pass went through");
        } catch (const ConversionError &error) {
            // The error has to name the client whose record stopped the pass, so that the operator
            // can find it in the list.
            QVERIFY2(error.message().contains(u"192.168.0.2"_s), qPrintable(error.message()));
            QVERIFY2(!error.message().contains(u"192.168.0.3"_s), qPrintable(error.message()));
        }
        // The release made before the error was written to the file; the exception doesn't undo
        // it.
        QCOMPARE(m_store->listText(), after);
        QCOMPARE(changed.count(), 1);
    }
}

void TestAccounts::unreadableFirstUseTimeReleasesNothing()
{
    reopen("check_use_timeout=1\ntimeout_hour=0\n");
    m_store->writeList(u"[Steam]\n<st-1>_1=<pw>\n[UseSteam]\n<st-1>_1=192.168.0.2\n"
                       u"[ID_UseTime]\n192.168.0.1=soon\n192.168.0.2="_s
                       + stampAgo(20 * Hour) + u"\n"_s);
    const QByteArray before = readFile(m_store->listPath);
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);

    QVERIFY_THROWS_EXCEPTION(ConversionError, m_accounts->Check_TimeOut());
    QCOMPARE(readFile(m_store->listPath), before);
    QCOMPARE(changed.count(), 0);
}

void TestAccounts::deleteAccountsTakesTheHoldersUseTime_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("after");

    // These records appear unchanged in the expected texts: deleting takes the entry out of
    // [Steam] and the holder's time out of [ID_UseTime], but leaves [UseSteam] and the client's
    // Diablo II key as they are.
    const QString holders = u"[UseSteam]\n<st-one>_11=192.168.0.2\n<st-two>_12=192.168.0.21\n"
                            u"[UseCdkey]\n<base-1>=192.168.0.2\n"_s;
    QTest::newRow("held account") << QStringList{u"<st-one>_11"_s}
                                  << u"[Steam]\n<st-two>_12=<pw-two>\n<st-three>_13=<pw-three>\n"_s
                                         + holders
                                         + u"[ID_UseTime]\n192.168.0.21=2026-01-01 11:00:00\n"_s;
    // Nobody holds this account, so no use time goes with it.
    QTest::newRow("free account") << QStringList{u"<st-three>_13"_s}
                                  << u"[Steam]\n<st-one>_11=<pw-one>\n<st-two>_12=<pw-two>\n"_s
                                         + holders
                                         + u"[ID_UseTime]\n192.168.0.2=2026-01-01 10:00:00\n"
                                           u"192.168.0.21=2026-01-01 11:00:00\n"_s;
    QTest::newRow("two held accounts")
        << QStringList{u"<st-two>_12"_s, u"<st-one>_11"_s}
        << u"[Steam]\n<st-three>_13=<pw-three>\n"_s + holders + u"[ID_UseTime]\n"_s;
    // The ID exists but the suffix doesn't match, so the entry is not found: names are compared
    // whole. The null text stands for an unchanged file.
    QTest::newRow("unknown entry") << QStringList{u"<st-one>_99"_s} << QString();
}

void TestAccounts::deleteAccountsTakesTheHoldersUseTime()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, after);
    const QString before = u"[Steam]\n<st-one>_11=<pw-one>\n<st-two>_12=<pw-two>\n"
                           u"<st-three>_13=<pw-three>\n"
                           u"[UseSteam]\n<st-one>_11=192.168.0.2\n<st-two>_12=192.168.0.21\n"
                           u"[UseCdkey]\n<base-1>=192.168.0.2\n"
                           u"[ID_UseTime]\n192.168.0.2=2026-01-01 10:00:00\n"
                           u"192.168.0.21=2026-01-01 11:00:00\n"_s;
    m_store->writeList(before);
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);
    QStringList names;
    for (const QString &entry : entries)
        names.append(withStoredTexts(StoreKey, entry));

    m_accounts->deleteAccounts(Steam, names);
    // isNull and not isEmpty, since null is the table's mark for "unchanged"; in that case no
    // signal may come either.
    QCOMPARE(m_store->listText(), withStoredTexts(StoreKey, after.isNull() ? before : after));
    QCOMPARE(changed.count(), after.isNull() ? 0 : 1);
}

void TestAccounts::resetAccount_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("after"); // null: unchanged

    // The account stays in its pool and becomes free: its holder record and the holder's use time
    // go. The client's Diablo II key stays, unlike with a release of everything.
    QTest::newRow("held account")
        << u"<st-one>_11"_s
        << u"[UseSteam]\n<st-two>_12=192.168.0.21\n[UseCdkey]\n<base-1>=192.168.0.2\n"
           u"[ID_UseTime]\n192.168.0.21=2026-01-01 11:00:00\n"_s;
    // An account nobody holds has nothing to reset, so neither the file nor the signal count
    // changes.
    QTest::newRow("free account") << u"<st-three>_13"_s << QString();
    QTest::newRow("unknown entry") << u"<st-one>_99"_s << QString();
}

void TestAccounts::resetAccount()
{
    QFETCH(QString, entry);
    QFETCH(QString, after);
    const QString pool = u"[Steam]\n<st-one>_11=<pw-one>\n<st-two>_12=<pw-two>\n"
                         u"<st-three>_13=<pw-three>\n"_s;
    const QString holders = u"[UseSteam]\n<st-one>_11=192.168.0.2\n<st-two>_12=192.168.0.21\n"
                            u"[UseCdkey]\n<base-1>=192.168.0.2\n"
                            u"[ID_UseTime]\n192.168.0.2=2026-01-01 10:00:00\n"
                            u"192.168.0.21=2026-01-01 11:00:00\n"_s;
    m_store->writeList(pool + holders);
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);

    m_accounts->resetAccount(Steam, withStoredTexts(StoreKey, entry));
    // The pool is put before both expected forms, because a reset must not touch the entries in
    // [Steam].
    QCOMPARE(m_store->listText(),
             withStoredTexts(StoreKey, pool + (after.isNull() ? holders : after)));
    QCOMPARE(changed.count(), after.isNull() ? 0 : 1);
}

void TestAccounts::addAccount_data()
{
    QTest::addColumn<QString>("before"); // null: no List.ini
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<quint32>("suffix");
    QTest::addColumn<QString>("after");

    QTest::newRow("first account creates the file")
        << QString() << Steam << u"alice"_s << u"secret"_s << quint32(5123456)
        << u"[Steam]\n<alice>_5123456=<secret>\n"_s;
    // The new entry goes behind the last one of [Steam] and not to the end of the file, where it
    // would fall into [RockStar]. The suffix 4294967295 is the largest a quint32 can hold.
    QTest::newRow("goes to the end of its section")
        << u"[Steam]\n<bob>_1=<pw-bob>\n[RockStar]\n<rs>_2=<pw-rs>\n"_s << Steam << u"alice"_s
        << u"secret"_s << 4294967295u
        << u"[Steam]\n<bob>_1=<pw-bob>\n<alice>_4294967295=<secret>\n[RockStar]\n<rs>_2=<pw-rs>\n"_s;
    // An ID may occur twice as long as the suffix differs, and the older entry keeps its password.
    // Suffix 0 is written out as "_0" and is not treated as no suffix.
    QTest::newRow("same ID again under another suffix")
        << u"[Steam]\n<alice>_1=<old>\n"_s << Steam << u"alice"_s << u"new"_s << quint32(0)
        << u"[Steam]\n<alice>_1=<old>\n<alice>_0=<new>\n"_s;
    // The service name stands in the file as plain UTF-8 and may be Korean. ID and password are
    // encoded, and characters up to U+00FF fit into that form.
    QTest::newRow("new service goes to the end")
        << u"[Steam]\n<bob>_1=<pw-bob>\n"_s << u"스팀-배그"_s << u"\u00E9lan"_s << u"p\u00FF"_s
        << quint32(3) << u"[Steam]\n<bob>_1=<pw-bob>\n[스팀-배그]\n<\u00E9lan>_3=<p\u00FF>\n"_s;
}

void TestAccounts::addAccount()
{
    QFETCH(QString, before);
    QFETCH(QString, service);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(quint32, suffix);
    QFETCH(QString, after);
    // A null text means that List.ini must not exist yet, which is different from an empty file.
    if (!before.isNull())
        m_store->writeList(before);
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);

    m_accounts->addAccount(service, id, password, suffix);
    QCOMPARE(m_store->listText(), withStoredTexts(StoreKey, after));
    QCOMPARE(changed.count(), 1);
    // Reading the account back through the pools shows that the stored form decodes to what was
    // typed in. The last row is the new one because entries are added at the end.
    const QList<Accounts::Row> rows = m_accounts->rows(service);
    QVERIFY(!rows.isEmpty());
    const QString expected =
        QStringList{id, password, QString::number(suffix), QString()}.join(u" | "_s);
    QCOMPARE(describe({rows.back()}), QStringList{expected});
}

void TestAccounts::addAccountRefusesUnstorableText_data()
{
    QTest::addColumn<QString>("before"); // null: no List.ini
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("named");

    const QString list = u"[Steam]\n<bob>_1=<pw-bob>\n"_s;
    // U+0100 is the first character past U+00FF, the highest one the accepted rows of addAccount
    // use. "named" is the phrase by which the error must tell the operator which field was
    // refused.
    QTest::newRow("ID, no file") << QString() << u"alice\u0100"_s << u"secret"_s << u"account ID"_s;
    QTest::newRow("ID") << list << u"앨리스"_s << u"secret"_s << u"account ID"_s;
    QTest::newRow("password, no file") << QString() << u"alice"_s << u"\u20AC5"_s << u"password"_s;
    QTest::newRow("password") << list << u"alice"_s << u"비밀"_s << u"password"_s;
}

void TestAccounts::addAccountRefusesUnstorableText()
{
    QFETCH(QString, before);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, named);
    if (!before.isNull())
        m_store->writeList(before);
    const QByteArray bytes = readFile(m_store->listPath);
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);

    try {
        m_accounts->addAccount(Steam, id, password, 7);
        QFAIL("the account was accepted");
    } catch (const RefusedTextError &error) {
        // The message names the field but must not repeat the password, also when it was the ID
        // that was refused.
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
        QVERIFY2(!error.message().contains(password), qPrintable(error.message()));
    }
    // The texts are refused before anything is written, so a refused first account must not leave
    // a new List.ini behind.
    QCOMPARE(QFile::exists(m_store->listPath), !before.isNull());
    QCOMPARE(readFile(m_store->listPath), bytes);
    QCOMPARE(changed.count(), 0);
}

void TestAccounts::rowsDecodeIdPasswordAndSuffix()
{
    m_store->writeList(
        u"[Steam]\n<alice>_5123456=<secret>\n<bob>=<pw-bob>\n<carol>_7=\n<dave>_1_2=<pw-dave>\n"
        u"[UseSteam]\n<bob>=192.168.0.5\n<carol>_7=\n<dave>_1=192.168.0.6\n"
        u"[RockStar]\n<rs>_2=<pw-rs>\n"_s);
    // The line for dave shows which name is looked up: his suffix is read as 1, but the holder is
    // sought under the full entry name "<dave>_1_2". The record "<dave>_1" therefore doesn't count
    // and he appears as free.
    QCOMPARE(describe(m_accounts->rows(Steam)),
             (QStringList{u"alice | secret | 5123456 | "_s, u"bob | pw-bob |  | 192.168.0.5"_s,
                          u"carol |  | 7 | "_s, u"dave | pw-dave | 1 | "_s}));
    QCOMPARE(describe(m_accounts->rows(u"RockStar"_s)), QStringList{u"rs | pw-rs | 2 | "_s});
    QVERIFY(m_accounts->rows(u"Steam-gta5"_s).isEmpty());
}

void TestAccounts::unreadableEntryIsARowWithItsLine()
{
    m_store->writeList(u"[Steam]\n<st-one>_11=<pw-one>\nnot-hex_12=<pw-two>\n"_s);
    const QList<Accounts::Row> rows = m_accounts->rows(Steam);
    // A bad entry is passed over when accounts are handed out, but the operator's view has to list
    // it, or it could be neither found nor put right.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).id, u"st-one"_s);
    QCOMPARE(rows.at(0).unreadableLine, 0);
    QCOMPARE(rows.at(1).id, QString());
    QCOMPARE(rows.at(1).password, QString());
    // The line counts from 1 with the header included, so 0 is free to mean a readable entry, as
    // in the first row.
    QCOMPARE(rows.at(1).unreadableLine, 3);
}

void TestAccounts::poolsTallyAndFindingAnId()
{
    m_store->writeList(Pools + TwoClients);
    // Pools come in file order. The Diablo II key sections, the holder sections and [ID_UseTime]
    // are in the same file but are not account services.
    QCOMPARE(m_accounts->services(), (QStringList{Steam, u"RockStar"_s, u"Steam-gta5"_s}));
    const PoolTally steam = m_accounts->tally(Steam);
    QCOMPARE((QList<int>{steam.free, steam.held, steam.off}), (QList<int>{0, 2, 0}));
    const PoolTally rockStar = m_accounts->tally(u"RockStar"_s);
    QCOMPARE((QList<int>{rockStar.free, rockStar.held}), (QList<int>{1, 0}));
    // Asked for a section that holds keys, the tally counts nothing, although [Diablo2] has an
    // entry.
    QCOMPARE(m_accounts->tally(u"Diablo2"_s).total(), 0);
    // Gives back the full entry name in its stored form, which is what deleteAccounts,
    // resetAccount and replacePassword take.
    QCOMPARE(m_accounts->entryOfId(Steam, u"st-two"_s), stored(u"st-two"_s) + u"_12"_s);
    // rs-one exists, but in the RockStar pool; the search stays within the service asked for.
    QCOMPARE(m_accounts->entryOfId(Steam, u"rs-one"_s), std::nullopt);
}

void TestAccounts::replacedPasswordKeepsTheHolder()
{
    m_store->writeList(Pools + TwoClients);
    QSignalSpy changed(m_accounts.get(), &Accounts::accountsChanged);
    m_accounts->replacePassword(Steam, stored(u"st-two"_s) + u"_12"_s, u"pw-new"_s);
    QCOMPARE(describe(m_accounts->rows(Steam)),
             (QStringList{u"st-one | pw-one | 11 | 192.168.0.2"_s,
                          u"st-two | pw-new | 12 | 192.168.0.21"_s}));
    QCOMPARE(changed.count(), 1);
    // A password that can't be encoded is refused here just as when an account is added.
    QVERIFY_THROWS_EXCEPTION(
        RefusedTextError,
        m_accounts->replacePassword(Steam, stored(u"st-two"_s) + u"_12"_s, u"비밀"_s));
}

void TestAccounts::eachOperationCommitsAtMostOnce_data()
{
    QTest::addColumn<AccountsOperation>("operation");
    // The hours after which accounts expire (both clients' use times are 20 hours old), and
    // whether one use time cannot be read.
    QTest::addColumn<int>("timeoutHours");
    QTest::addColumn<bool>("unreadableUseTime");
    // How many times the operation may write List.ini. Changes that belong together have to reach
    // the file in one write, so that no reader sees half of them.
    QTest::addColumn<int>("commits");

    const QString clientOne = u"192.168.0.2"_s;
    // The lambda captures the address by value because it runs in the test function, after this
    // one has returned. The hand-out drops a key pair and a Steam account and adds a RockStar
    // account, all in one commit.
    QTest::newRow("hand-out releasing keys and an account")
        << AccountsOperation([clientOne](Accounts &accounts) {
               accounts.replaceHoldingsWith(u"RockStar"_s, u"rs-one"_s, u"21"_s, clientOne);
           })
        << 12 << false << 1;
    QTest::newRow("pick") << AccountsOperation([](Accounts &accounts) {
        QString id;
        QString password;
        QString suffix;
        // QVERIFY leaves just the lambda when it fails, not the test around it, which is why the
        // test asks for failures after running the operation.
        QVERIFY(accounts.Get_AutoLoginId(u"RockStar"_s, {}, id, password, suffix));
    }) << 12 << false << 0;
    QTest::newRow("release") << AccountsOperation([clientOne](Accounts &accounts) {
        QVERIFY(accounts.releaseEverythingOf(clientOne, UsageEvent::Reason::ClientAsked));
    }) << 12 << false << 1;
    QTest::newRow("release of nothing") << AccountsOperation([](Accounts &accounts) {
        QVERIFY(!accounts.releaseEverythingOf(u"10.0.0.1"_s, UsageEvent::Reason::ClientAsked));
    }) << 12 << false << 0;
    const AccountsOperation expire = [](Accounts &accounts) {
        accounts.Check_TimeOut();
    };
    // Both use times are 20 hours old: over the limit of 12, so both clients go in a single
    // commit, and under the limit of 100 in the next row, where nothing is written.
    QTest::newRow("expiry of two clients") << expire << 12 << false << 1;
    QTest::newRow("expiry of nobody") << expire << 100 << false << 0;
    // The unreadable record comes after both clients, so they are released and committed before
    // the error leaves the pass. The one commit is theirs.
    QTest::newRow("expiry stopped by an unreadable record")
        << AccountsOperation([](Accounts &accounts) {
               QVERIFY_THROWS_EXCEPTION(ConversionError, accounts.Check_TimeOut());
           })
        << 12 << true << 1;
    QTest::newRow("two deleted accounts") << AccountsOperation([](Accounts &accounts) {
        accounts.deleteAccounts(Steam,
                                {stored(u"st-one"_s) + u"_11"_s, stored(u"st-two"_s) + u"_12"_s});
    }) << 12 << false << 1;
    QTest::newRow("reset") << AccountsOperation([](Accounts &accounts) {
        accounts.resetAccount(Steam, stored(u"st-one"_s) + u"_11"_s);
    }) << 12 << false << 1;
    QTest::newRow("added account") << AccountsOperation([](Accounts &accounts) {
        accounts.addAccount(Steam, u"new"_s, u"pw"_s, 5);
    }) << 12 << false << 1;
}

void TestAccounts::eachOperationCommitsAtMostOnce()
{
    QFETCH(AccountsOperation, operation);
    QFETCH(int, timeoutHours);
    QFETCH(bool, unreadableUseTime);
    QFETCH(int, commits);
    const QString old = stampAgo(20 * Hour);
    QString useTimes = u"192.168.0.2="_s + old + u"\n192.168.0.21="_s + old + u"\n"_s;
    if (unreadableUseTime)
        useTimes += u"192.168.0.9=unreadable\n"_s;
    // The limit comes from the table, so one list serves both the rows where clients expire and
    // the row where none does.
    reopen("check_use_timeout=1\ntimeout_hour=" + QByteArray::number(timeoutHours) + "\n");
    // Takes the part of TwoClients before its [ID_UseTime] header and puts new times behind it.
    // The fixed dates in TwoClients would make the age depend on the day of the run.
    m_store->writeList(Pools + TwoClients.section(u"[ID_UseTime]"_s, 0, 0) + u"[ID_UseTime]\n"_s
                       + useTimes);
    // Made after the list is written, so the setup's own write doesn't count and an operation that
    // only reads comes out as 0.
    CommitCounter counter(m_store->dir.path());

    operation(*m_accounts);
    // A failed check inside the operation has already been reported. Going on would add a second,
    // misleading failure about the number of commits.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(counter.commits(), commits);
    // Nothing but the two files may remain, so a write that goes through a temporary file has to
    // clear it away. The lock file is left out by folderEntries.
    QCOMPARE(m_store->folderEntries(), (QStringList{u"cdset.ini"_s, u"List.ini"_s}));
}

// The tests need an event loop and signals but no windows, so they run without a display. The moc
// file is included below because the class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestAccounts)
#include "tst_accounts.moc"
