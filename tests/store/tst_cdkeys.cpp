/*
 * Runs the CD-key pool operations against a temporary folder and compares the resulting List.ini
 * text, the log output and the change signals with expected values. Most tests write a list in
 * readable form, call CdKeys, then compare the file with the same notation turned into stored
 * form. Two objects are shared: the fixture, which owns the folder and settings, and the CdKeys
 * object built on it, both renewed for each data row. Picking a key and recording its holder are
 * separate calls, so a test that wants the next key must record the previous one first.
 */
#include "CommitCounter.h"
#include "KeyListFixture.h"
#include "KeyListText.h"
#include "StderrCapture.h"
#include "TestFiles.h"
#include "common/Errors.h"
#include "common/IniDocument.h"
#include "common/Log.h"
#include "common/StoredText.h"
#include "store/CdKeys.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

// The CD-key pools in List.ini: which key a client gets, what a hand-out and a release write, and
// the operator's edits of the pools.
class TestCdKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each row of its data table, so
    // a row starts with an empty folder and with settings that pick in file order. Tests of the
    // random pick call reopen() themselves.
    void init();
    void cleanup();

    void withoutListFileNothingHappens();
    void pickInFileOrder_data();
    void pickInFileOrder();
    void flagDecidesWhetherAKeyIsHandedOut_data();
    void flagDecidesWhetherAKeyIsHandedOut();
    void noCandidateGivesNothingAndWritesNothing_data();
    void noCandidateGivesNothingAndWritesNothing();
    void randomPickFindsTheOnlyCandidate_data();
    void randomPickFindsTheOnlyCandidate();
    void randomPickSpreadsOverAllFreeKeys();
    void entryThatIsNoStoredKeyIsSkippedLoudly_data();
    void entryThatIsNoStoredKeyIsSkippedLoudly();
    void prepareBuildsEveryPickIndexAhead();
    void logNeverShowsTheKey_data();
    void logNeverShowsTheKey();

    void handOutRecordsHolderAndReplacesLastUse();
    void clearCdkey_data();
    void clearCdkey();
    void clearAllKeySignalsOnlyWhenAKeyWent_data();
    void clearAllKeySignalsOnlyWhenAKeyWent();
    void timeoutSweepSparesLastUseAndUseTime_data();
    void timeoutSweepSparesLastUseAndUseTime();
    void keySwitchedOffWhileHeldKeepsItsHolder();

    void addKeys_data();
    void addKeys();
    void addKeysRefusesUnstorableKey_data();
    void addKeysRefusesUnstorableKey();
    void setKeyEnabled_data();
    void setKeyEnabled();
    void deleteKeysLeavesHolderRecords_data();
    void deleteKeysLeavesHolderRecords();
    void resetKey_data();
    void resetKey();
    void rowsDecodeKeysFlagsAndHolders();
    void unreadableEntryIsARowWithItsLine();
    void tallyAndHoldersCostTheHolders_data();
    void tallyAndHoldersCostTheHolders();
    void listingStampFollowsTheSectionNotTheHolders();

    void eachOperationCommitsAtMostOnce_data();
    void eachOperationCommitsAtMostOnce();
    void everyChangeTellsTheViews_data();
    void everyChangeTellsTheViews();

private:
    // Call this before writeList() or any QSignalSpy in a test: it replaces the CdKeys object, and
    // a spy attached to the old one would stay at zero.
    void reopen(const QByteArray &setupLines);

    // Declared before m_keys because members are destroyed in reverse order: the CdKeys object is
    // built on what the fixture hands out and has to go first.
    std::unique_ptr<KeyListFixture> m_store;
    std::unique_ptr<CdKeys> m_keys;
};

namespace {

// Gives the form a key has in List.ini, so that the log test can search for it as well as for the
// clear text.
QString stored(const QString &clearText)
{
    return EncodeStoredText(clearText, StoreKey);
}

// Serves both as the game type passed to CdKeys and as the name of the pool's section in List.ini.
const QString Diablo2 = u"Diablo2"_s;

// An operation of the pools, for a table of cases.
using KeysOperation = std::function<void(CdKeys &keys)>;

// One text line per row of the key view, easy to compare as a whole.
QStringList describe(const QList<CdKeys::Row> &rows)
{
    QStringList lines;
    for (const CdKeys::Row &row : rows) {
        lines.append(row.key + (row.enabled ? u" on"_s : u" off"_s)
                     + (row.holderIp.isEmpty() ? QString() : u" held by "_s + row.holderIp));
    }
    return lines;
}

// Whether the key view shows a key of the game type that a client could get: switched on,
// readable and free.
bool showsAFreeKey(CdKeys &keys, const QString &gameType)
{
    // Kept in a local variable so that cbegin() and cend() below refer to one and the same list.
    const QList<CdKeys::Row> rows = keys.rows(gameType);
    return std::any_of(rows.cbegin(), rows.cend(), [](const CdKeys::Row &row) {
        return row.enabled && !row.key.isEmpty() && row.holderIp.isEmpty();
    });
}

// Three Diablo II pairs, shared by the release tests.
const QString Pools = u"[Diablo2]\n<base-1>=1\n<base-2>=1\n<base-3>=1\n"
                      u"[Diablo2_Exp]\n<exp-1>=1\n<exp-2>=1\n<exp-3>=1\n"_s;
// 192.168.0.2 holds two pairs and a Steam account; 192.168.0.21 holds one pair.
const QString Holders = u"[UseCdkey]\n<base-1>=192.168.0.2\n<exp-1>=192.168.0.2\n"
                        u"<base-2>=192.168.0.21\n<exp-2>=192.168.0.21\n"
                        u"<base-3>=192.168.0.2\n<exp-3>=192.168.0.2\n"_s;
// Records that a release of CD keys has to leave as they are. The expiry sweep differs: it also
// removes the account line under [UseSteam], but keeps the last-use and use-time records.
const QString LastUseAndAccount = u"[Diablo2_LastUseCdkey]\n<base-3>=192.168.0.2\n"
                                  u"[Diablo2_Exp_LastUseCdkey]\n<exp-3>=192.168.0.2\n"
                                  u"[UseSteam]\n<st-one>_11=192.168.0.2\n"
                                  u"[ID_UseTime]\n192.168.0.2=2026-01-01 10:00:00\n"_s;

} // namespace

// List.ini text with every "<clear text>" replaced by its stored form; "<~clear text>" gives the
// stored form in lower-case hexadecimal, as an operator might type it.
void TestCdKeys::init()
{
    // The fixture has to exist before reopen(), which asks it for the list that the new CdKeys
    // object works on.
    m_store = std::make_unique<KeyListFixture>();
    reopen("random_key=0\n");
}

void TestCdKeys::cleanup()
{
    // The user goes before the fixture it was built on, the same order that reopen() keeps.
    m_keys.reset();
    m_store.reset();
}

// Starts over with fresh objects on new settings.
void TestCdKeys::reopen(const QByteArray &setupLines)
{
    // The old object is destroyed before m_store->reopen() runs. The assignment below alone would
    // not do that: it evaluates the right-hand side first, so the old CdKeys would still be alive
    // while the fixture starts over.
    m_keys.reset();
    m_keys = std::make_unique<CdKeys>(m_store->reopen(setupLines));
}

// A missing List.ini counts as empty pools: look-ups return empty results, and releases,
// deletions, resets and even recording a holder neither create the file nor emit the signal.
// addKeys() is the call that may create it, which addKeys_data() covers.
void TestCdKeys::withoutListFileNothingHappens()
{
    for (const QByteArray &setup : {QByteArray("random_key=0\n"), QByteArray("random_key=1\n")}) {
        reopen(setup);
        QSignalSpy changed(m_keys.get(), &CdKeys::cdKeysChanged);
        QCOMPARE(m_keys->Get_Cdkey(Diablo2), QString());
        m_keys->Set_Cdkey(Diablo2, u"base-1"_s, u"192.168.0.2"_s);
        QVERIFY(!m_keys->Clear_Cdkey(u"192.168.0.2"_s, UsageEvent::Reason::ClientAsked));
        m_keys->Clear_All_Key(u"192.168.0.2"_s, UsageEvent::Reason::ClientAsked);
        QCOMPARE(m_keys->Get_UseCdkey_Ip(u"base-1"_s), QString());
        QVERIFY(m_keys->Get_UseCdkey_Ip(u"base-1"_s).isEmpty());
        QVERIFY(m_keys->rows(Diablo2).isEmpty());
        m_keys->deleteKeys(Diablo2, {u"base-1"_s});
        m_keys->resetKey(Diablo2, u"base-1"_s);
        QCOMPARE(changed.count(), 0);
        // Listing the whole folder shows a stray temporary file as well as an unwanted List.ini.
        // The settings file is there because reopen() was given set-up lines.
        QCOMPARE(m_store->folderEntries(), QStringList{u"cdset.ini"_s});
    }
}

// With random_key=0 the pick is the first entry that is switched on, readable and without a
// holder. The rows vary one reason for passing over an entry at a time, and the ways in which a
// holder record can match it.
void TestCdKeys::pickInFileOrder_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first enabled free key")
        << u"[Diablo2]\n<base-1>=1\n<base-2>=1\n"_s << u"base-1"_s;
    QTest::newRow("held first key is passed over")
        << u"[Diablo2]\n<base-1>=1\n<base-2>=1\n[UseCdkey]\n<base-1>=192.168.0.2\n"_s
        << u"base-2"_s;
    QTest::newRow("switched-off first key is passed over")
        << u"[Diablo2]\n<base-1>=0\n<base-2>=1\n"_s << u"base-2"_s;
    QTest::newRow("later key only once every earlier one is held or off")
        << u"[Diablo2]\n<base-1>=1\n<base-2>=0\n<base-3>=1\n[UseCdkey]\n<base-1>=192.168.0.2\n"_s
        << u"base-3"_s;
    // A record counts as a holder by its value, not by its presence: "<base-1>=" with nothing
    // behind it leaves base-1 free, so it is still picked first.
    QTest::newRow("holder record with empty value leaves the key free")
        << u"[Diablo2]\n<base-1>=1\n<base-2>=1\n[UseCdkey]\n<base-1>=\n"_s << u"base-1"_s;
    // The entry and its holder record may differ in the letter case of their hexadecimal text and
    // still mean the same key. Comparing the raw text would hand base-1 out a second time, so this
    // row and the next try each side in lower case.
    QTest::newRow("lower-case key entry finds its holder record")
        << u"[Diablo2]\n<~base-1>=1\n<base-2>=1\n[UseCdkey]\n<base-1>=192.168.0.2\n"_s
        << u"base-2"_s;
    QTest::newRow("lower-case holder record still holds")
        << u"[Diablo2]\n<base-1>=1\n<base-2>=1\n[UseCdkey]\n<~base-1>=192.168.0.2\n"_s
        << u"base-2"_s;
    QTest::newRow("lower-case key entry decodes") << u"[Diablo2]\n<~base-1>=1\n"_s << u"base-1"_s;
    QTest::newRow("section names in other letter case")
        << u"[DIABLO2]\n<base-1>=1\n<base-2>=1\n[usecdkey]\n<base-1>=192.168.0.2\n"_s
        << u"base-2"_s;
    // [UseCdkey] is one section for all game types and does not say which pool a key came from. A
    // key listed in two pools is therefore taken in both as soon as one client holds it.
    QTest::newRow("key held under another game type is held here too")
        << u"[WarCraft3]\n<shared>=1\n[Diablo2]\n<shared>=1\n<base-2>=1\n"
           u"[UseCdkey]\n<shared>=192.168.0.2\n"_s
        << u"base-2"_s;
    // [Diablo2_LastUseCdkey] remembers who had a key last, not who has it now, so it must not keep
    // the key from the next client.
    QTest::newRow("last-use record holds nothing")
        << u"[Diablo2]\n<base-1>=1\n[Diablo2_LastUseCdkey]\n<base-1>=192.168.0.2\n"_s
        << u"base-1"_s;
    QTest::newRow("one-character name is passed over")
        << u"[Diablo2]\nA=1\n<base-2>=1\n"_s << u"base-2"_s;
    QTest::newRow("comments and blank lines are no keys")
        << u"[Diablo2]\n; spare keys\n\n<base-1>=1\n"_s << u"base-1"_s;
}

void TestCdKeys::pickInFileOrder()
{
    QFETCH(QString, list);
    QFETCH(QString, expected);
    m_store->writeList(list);
    // Taken after writeList() so that the comparison below covers only what the pick itself does
    // to the file.
    const QByteArray before = readFile(m_store->listPath);

    QCOMPARE(m_keys->Get_Cdkey(Diablo2), expected);
    // A pick reserves nothing. Until Set_Cdkey() records the holder, the same key would be picked
    // again.
    QCOMPARE(readFile(m_store->listPath), before);
    // The view has to agree with the pick: if a key could be handed out, it shows at least one
    // free key. The opposite case is checked in noCandidateGivesNothingAndWritesNothing().
    QVERIFY(showsAFreeKey(*m_keys, Diablo2));
}

// The flag is read as a number, and any non-zero value switches the key on, with hexadecimal
// notation accepted. Text that is not a number as a whole counts as off: "1a" does not pass as 1.
void TestCdKeys::flagDecidesWhetherAKeyIsHandedOut_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("handedOut");

    QTest::newRow("1") << u"1"_s << true;
    QTest::newRow("0") << u"0"_s << false;
    QTest::newRow("other non-zero number") << u"2"_s << true;
    QTest::newRow("negative number") << u"-1"_s << true;
    QTest::newRow("hexadecimal one") << u"0x1"_s << true;
    QTest::newRow("hexadecimal zero") << u"0x0"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("word") << u"yes"_s << false;
    QTest::newRow("number with trailing text") << u"1a"_s << false;
}

void TestCdKeys::flagDecidesWhetherAKeyIsHandedOut()
{
    QFETCH(QString, flag);
    QFETCH(bool, handedOut);
    // base-2 is switched on in each row, so a refused base-1 shows as base-2 being picked instead
    // of as an empty result that could have other causes.
    m_store->writeList(u"[Diablo2]\n<base-1>="_s + flag + u"\n<base-2>=1\n"_s);

    QCOMPARE(m_keys->Get_Cdkey(Diablo2), handedOut ? u"base-1"_s : u"base-2"_s);
    const QList<CdKeys::Row> rows = m_keys->rows(Diablo2);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].key, u"base-1"_s);
    // The view's switch has to follow the same reading of the flag as the pick; otherwise an
    // operator would see a key as on that no client can get.
    QCOMPARE(rows[0].enabled, handedOut);
}

// Ways in which a pool can have nothing to give. Each list is run in both pick modes, because the
// random pick must also end with an empty result and not insist on drawing something.
void TestCdKeys::noCandidateGivesNothingAndWritesNothing_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("random");

    // The names are plain char pointers because addRow() formats them with %s.
    const std::pair<const char *, QString> cases[] = {
        {"every enabled key held", u"[Diablo2]\n<base-1>=1\n<base-2>=0\n<base-3>=1\n"
                                   u"[UseCdkey]\n<base-1>=192.168.0.2\n<base-3>=192.168.0.21\n"_s},
        {"every key switched off", u"[Diablo2]\n<base-1>=0\n<base-2>=x\n"_s},
        {"empty section", u"[Diablo2]\n[Diablo2_Exp]\n<exp-1>=1\n"_s},
        {"no section", u"[WarCraft3]\n<wc-1>=1\n"_s},
        {"only one-character names", u"[Diablo2]\nA=1\nB=1\n"_s},
    };
    for (const auto &[name, list] : cases) {
        QTest::addRow("%s, in order", name) << list << false;
        QTest::addRow("%s, at random", name) << list << true;
    }
}

void TestCdKeys::noCandidateGivesNothingAndWritesNothing()
{
    QFETCH(QString, list);
    QFETCH(bool, random);
    reopen(random ? "random_key=1\n" : "random_key=0\n");
    m_store->writeList(list);
    const QByteArray before = readFile(m_store->listPath);

    QCOMPARE(m_keys->Get_Cdkey(Diablo2), QString());
    QCOMPARE(readFile(m_store->listPath), before);
    // Counterpart to the check in pickInFileOrder(): with no key to give, the view must not show a
    // free one either.
    QVERIFY(!showsAFreeKey(*m_keys, Diablo2));
}

// The only usable key is placed first, in the middle and last among six unusable entries, to catch
// a draw that misses either end of its range or counts unusable entries.
void TestCdKeys::randomPickFindsTheOnlyCandidate_data()
{
    QTest::addColumn<QString>("list");

    // Every other entry is held, switched off, not a number or too short to be a key.
    const QStringList others = {u"<base-2>=1"_s, u"<base-3>=0"_s, u"<base-4>=on"_s,
                                u"A=1"_s,        u"<base-5>=1"_s, u"<base-6>=1"_s};
    // base-5 is held through a lower-case record, so the random pick also has to match holders
    // regardless of the letter case of the stored form.
    const QString holders = u"[UseCdkey]\n<base-2>=192.168.0.2\n<~base-5>=192.168.0.3\n"
                            u"<base-6>=192.168.0.4\n"_s;
    // Insert positions 0, 3 and 6 give rows named "position 1 of 7", "position 4 of 7" and
    // "position 7 of 7". The list of others is copied on each pass, so a row contains base-1 just
    // once.
    for (qsizetype at : {qsizetype(0), qsizetype(3), others.size()}) {
        QStringList lines = others;
        lines.insert(at, u"<base-1>=1"_s);
        QTest::addRow("candidate at position %d of %d", int(at) + 1, int(lines.size()))
            << u"[Diablo2]\n"_s + lines.join(u"\n"_s) + u"\n"_s + holders;
    }
}

void TestCdKeys::randomPickFindsTheOnlyCandidate()
{
    QFETCH(QString, list);
    reopen("random_key=1\n");
    m_store->writeList(list);
    // One draw proves little. If all seven entries were drawn from evenly, base-1 would come up
    // about once in seven times, so 50 hits in a row show that only the usable key is in the draw.
    for (int draw = 0; draw < 50; ++draw)
        QCOMPARE(m_keys->Get_Cdkey(Diablo2), u"base-1"_s);
}

// Checks both directions: each free key comes up at some time, and a held one does not. The held
// keys stand between the free ones, so a draw confined to one run of neighbours would miss some.
void TestCdKeys::randomPickSpreadsOverAllFreeKeys()
{
    reopen("random_key=1\n");
    m_store->writeList(u"[Diablo2]\n<base-1>=1\n<held-1>=1\n<base-2>=1\n<base-3>=1\n<held-2>=1\n"
                       u"[UseCdkey]\n<held-1>=192.168.0.2\n<held-2>=192.168.0.3\n"_s);
    QSet<QString> seen;
    // The loop ends as soon as three different keys were seen. With an even draw from three keys,
    // the chance that one of them is still missing after 300 draws is below 1 in 10 to the power
    // of 50, so a failure here is not bad luck.
    for (int draw = 0; draw < 300 && seen.size() < 3; ++draw)
        seen.insert(m_keys->Get_Cdkey(Diablo2));
    // A held key drawn along the way would be in the set and make this comparison fail, even
    // though the loop had already stopped at three.
    QCOMPARE(seen, (QSet<QString>{u"base-1"_s, u"base-2"_s, u"base-3"_s}));
}

void TestCdKeys::entryThatIsNoStoredKeyIsSkippedLoudly_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("random");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("logged"); // the line that names the entry, or empty

    const QString line2 = u"TavroCdkey : Get_Cdkey : the entry on line 2 of [Diablo2] is not a "
                          u"stored key and is never handed out"_s;
    QTest::newRow("first in order")
        << u"[Diablo2]\nNOTHEX=1\n<base-1>=1\n"_s << false << u"base-1"_s << line2;
    QTest::newRow("first at random")
        << u"[Diablo2]\nNOTHEX=1\n<base-1>=1\n"_s << true << u"base-1"_s << line2;
    // The unreadable entry must not be given out as a last resort: base-1 is held, so the result
    // is empty although XY12 has no holder.
    QTest::newRow("the only other entry, held")
        << u"[Diablo2]\n<base-1>=1\nXY12=1\n[UseCdkey]\n<base-1>=192.168.0.2\n"_s << true
        << QString()
        << u"TavroCdkey : Get_Cdkey : the entry on line 3 of [Diablo2] is not a stored key and "
           u"is never handed out"_s;
    QTest::newRow("switched off: not looked at")
        << u"[Diablo2]\nZZ=0\n<base-1>=1\n"_s << false << u"base-1"_s << QString();
    QTest::newRow("behind the key picked in order")
        << u"[Diablo2]\n<base-1>=1\nZZ=1\n"_s << false << u"base-1"_s
        << u"TavroCdkey : Get_Cdkey : the entry on line 3 of [Diablo2] is not a stored key and "
           u"is never handed out"_s;
}

void TestCdKeys::entryThatIsNoStoredKeyIsSkippedLoudly()
{
    QFETCH(QString, list);
    QFETCH(bool, random);
    QFETCH(QString, expected);
    QFETCH(QString, logged);
    reopen(random ? "random_key=1\n" : "random_key=0\n");
    m_store->writeList(list);
    const QByteArray before = readFile(m_store->listPath);

    StderrCapture log;
    // Five requests on an unchanged file, so that a message written per request would show up as
    // five lines below.
    for (int request = 0; request < 5; ++request)
        QCOMPARE(m_keys->Get_Cdkey(Diablo2), expected);
    QCOMPARE(readFile(m_store->listPath), before);
    // Once per version of the file, without the entry's text.
    const QStringList lines = log.lines().filter(u"stored key"_s);
    QCOMPARE(lines, logged.isEmpty() ? QStringList() : QStringList{logged});

    // Appending another section changes the file but not the faulty entry. The capture still holds
    // the first report, so the total becomes 2 where an entry is reported and stays 0 where it is
    // switched off.
    m_store->writeList(list + u"[Diablo2_Exp]\n"_s);
    m_keys->Get_Cdkey(Diablo2);
    QCOMPARE(log.lines().filter(u"stored key"_s).size(), logged.isEmpty() ? 0 : 2);
}

// Reports of unreadable entries serve as the trace of an index being built: one bad entry in each
// of two pools gives two lines once both have been gone through, without any client having asked
// for a key.
void TestCdKeys::prepareBuildsEveryPickIndexAhead()
{
    m_store->writeList(u"[Diablo2]\nNOTHEX=1\n<base-1>=1\n[WarCraft3]\nZZ=1\n"_s);
    StderrCapture log;
    m_keys->prepare();
    const QStringList atStart = log.lines().filter(u"stored key"_s);
    QCOMPARE(atStart.size(), 2); // each game's index was built, not only the first one's
    QCOMPARE(m_keys->Get_Cdkey(Diablo2), u"base-1"_s);
    QCOMPARE(log.lines().filter(u"stored key"_s), atStart); // and is not built again
}

// Runs the same check in both pick modes, since each mode could have its own log lines. base-2 is
// held, which leaves base-1 as the certain result at random too.
void TestCdKeys::logNeverShowsTheKey_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::newRow("in order") << QByteArray("random_key=0\n");
    QTest::newRow("at random") << QByteArray("random_key=1\n");
}

void TestCdKeys::logNeverShowsTheKey()
{
    QFETCH(QByteArray, setup);
    reopen(setup);
    m_store->writeList(u"[Diablo2]\n<base-1>=1\n<base-2>=1\n[UseCdkey]\n<base-2>=192.168.0.2\n"_s);

    {
        // At the default level a look-up is no line at all.
        StderrCapture quiet;
        // The inner block ends this capture before the one at debug level begins, so the two do
        // not overlap.
        QCOMPARE(m_keys->Get_Cdkey(Diablo2), u"base-1"_s);
        QCOMPARE(quiet.lines(), QStringList());
    }
    setLogLevel(LogLevel::Debug);
    // The log level is global to the process. QCOMPARE and QVERIFY2 return from the function on
    // failure, so a plain call at the end would be skipped and the following tests would run at
    // debug level.
    const auto info = qScopeGuard([] { setLogLevel(LogLevel::Info); });
    StderrCapture log;
    QCOMPARE(m_keys->Get_Cdkey(Diablo2), u"base-1"_s);
    const QStringList lines = log.lines();
    // Comparing the complete list, and not only searching it, makes any added debug line fail here
    // until someone has looked at what it prints.
    QCOMPARE(lines,
             (QStringList{u"TavroCdkey : Get_Cdkey, Diablo2"_s,
                          u"TavroCdkey : Get_Cdkey, Diablo2, 2"_s, u"TavroCdkey : Get_Cdkey"_s}));
    for (const QString &line : lines) {
        // The stored form counts as the key too, since it can be turned back into clear text. The
        // search ignores letter case because the hexadecimal text may appear in either.
        for (const QString &secret : {u"base-1"_s, stored(u"base-1"_s)})
            QVERIFY2(!line.contains(secret, Qt::CaseInsensitive), qPrintable(line));
    }
}

// [UseCdkey] collects one record for each key a client holds, while a last-use section keeps a
// single record for the client, replaced at each hand-out. After two pairs there are four holder
// records, but only base-2 and exp-2 remain as last use.
void TestCdKeys::handOutRecordsHolderAndReplacesLastUse()
{
    m_store->writeList(Pools);
    const QString client = u"192.168.0.2"_s;
    QSignalSpy changed(m_keys.get(), &CdKeys::cdKeysChanged);

    // The same client takes two Diablo II pairs without releasing the first.
    for (const QString &number : {u"1"_s, u"2"_s}) {
        // The second pass gets base-2 and exp-2 only because Set_Cdkey() recorded the first pair
        // as held in the pass before.
        const QString base = m_keys->Get_Cdkey(Diablo2);
        const QString expansion = m_keys->Get_Cdkey(u"Diablo2_Exp"_s);
        QCOMPARE(base, u"base-"_s + number);
        QCOMPARE(expansion, u"exp-"_s + number);
        m_keys->Set_Cdkey(Diablo2, base, client);
        m_keys->Set_Cdkey(u"Diablo2_Exp"_s, expansion, client);
        QCOMPARE(m_keys->Get_UseCdkey_Ip(base), client);
        QVERIFY(!m_keys->Get_UseCdkey_Ip(expansion).isEmpty());
    }
    // The whole text is compared, so the order matters as well: new sections go to the end in the
    // order in which they were first needed, and records within [UseCdkey] follow the hand-outs.
    QCOMPARE(
        m_store->listText(),
        withStoredTexts(StoreKey, Pools
                                      + u"[UseCdkey]\n<base-1>=192.168.0.2\n<exp-1>=192.168.0.2\n"
                                        u"<base-2>=192.168.0.2\n<exp-2>=192.168.0.2\n"
                                        u"[Diablo2_LastUseCdkey]\n<base-2>=192.168.0.2\n"
                                        u"[Diablo2_Exp_LastUseCdkey]\n<exp-2>=192.168.0.2\n"_s));
    // Two passes with two Set_Cdkey() calls each; the picks add no signal.
    QCOMPARE(changed.count(), 4);
    QVERIFY(m_keys->Get_UseCdkey_Ip(u"base-3"_s).isEmpty());
    QCOMPARE(m_keys->Get_UseCdkey_Ip(u"base-3"_s), QString());
}

void TestCdKeys::clearCdkey_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("holdersAfter");
    QTest::addColumn<bool>("released");

    QTest::newRow("client holding two pairs")
        << u"192.168.0.2"_s << u"[UseCdkey]\n<base-2>=192.168.0.21\n<exp-2>=192.168.0.21\n"_s
        << true;
    QTest::newRow("client whose IP another one's begins with")
        << u"192.168.0.21"_s
        << u"[UseCdkey]\n<base-1>=192.168.0.2\n<exp-1>=192.168.0.2\n"
           u"<base-3>=192.168.0.2\n<exp-3>=192.168.0.2\n"_s
        << true;
    // An unfinished address matches no record, although each holder's IP in the list begins with
    // it.
    QTest::newRow("beginning of an IP") << u"192.168.0"_s << Holders << false;
    QTest::newRow("client holding nothing") << u"10.0.0.1"_s << Holders << false;
}

void TestCdKeys::clearCdkey()
{
    QFETCH(QString, ip);
    QFETCH(QString, holdersAfter);
    QFETCH(bool, released);
    m_store->writeList(Pools + Holders + LastUseAndAccount);

    QCOMPARE(m_keys->Clear_Cdkey(ip, UsageEvent::Reason::ClientAsked), released);
    // Pools and last-use records come back unchanged, and so does the Steam account held by the
    // same IP: this call releases CD keys only.
    QCOMPARE(m_store->listText(),
             withStoredTexts(StoreKey, Pools + holdersAfter + LastUseAndAccount));
    // A second release finds nothing in any row: either the first one removed the records or there
    // were none. A client that asks twice therefore gets false the second time.
    QVERIFY(!m_keys->Clear_Cdkey(ip, UsageEvent::Reason::ClientAsked));
}

void TestCdKeys::clearAllKeySignalsOnlyWhenAKeyWent_data()
{
    // The same clients and results as for Clear_Cdkey(), because both calls have to leave the same
    // file behind. A row added there is run here too.
    clearCdkey_data();
}

void TestCdKeys::clearAllKeySignalsOnlyWhenAKeyWent()
{
    QFETCH(QString, ip);
    QFETCH(QString, holdersAfter);
    QFETCH(bool, released);
    m_store->writeList(Pools + Holders + LastUseAndAccount);
    QSignalSpy changed(m_keys.get(), &CdKeys::cdKeysChanged);

    // This call returns nothing, so the signal is how a caller learns whether a key was released.
    // As with Clear_Cdkey(), the Steam account stays in spite of the wider name.
    m_keys->Clear_All_Key(ip, UsageEvent::Reason::ClientAsked);
    QCOMPARE(changed.count(), released ? 1 : 0);
    QCOMPARE(m_store->listText(),
             withStoredTexts(StoreKey, Pools + holdersAfter + LastUseAndAccount));
    m_keys->Clear_All_Key(ip, UsageEvent::Reason::ClientAsked);
    // The count is that of both calls together: the repeated release must not add a signal, as it
    // changes nothing.
    QCOMPARE(changed.count(), released ? 1 : 0);
}

// Expects the client's CD keys and its Steam account to go in one sweep. The section line
// "[UseSteam]" stays behind empty, while the last-use and use-time records for the same IP
// survive.
void TestCdKeys::timeoutSweepSparesLastUseAndUseTime_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("released");

    QTest::newRow("client with keys and an account")
        << u"192.168.0.2"_s
        << Pools
               + u"[UseCdkey]\n<base-2>=192.168.0.21\n<exp-2>=192.168.0.21\n"
                 u"[Diablo2_LastUseCdkey]\n<base-3>=192.168.0.2\n"
                 u"[Diablo2_Exp_LastUseCdkey]\n<exp-3>=192.168.0.2\n[UseSteam]\n"
                 u"[ID_UseTime]\n192.168.0.2=2026-01-01 10:00:00\n"_s
        << true;
    QTest::newRow("beginning of an IP")
        << u"192.168.0"_s << Pools + Holders + LastUseAndAccount << false;
}

void TestCdKeys::timeoutSweepSparesLastUseAndUseTime()
{
    QFETCH(QString, ip);
    QFETCH(QString, after);
    QFETCH(bool, released);
    // The sweep works on a document in memory handed to it by the caller, so the result is read
    // from that document and not from List.ini.
    IniDocument doc =
        IniDocument::fromText(withStoredTexts(StoreKey, Pools + Holders + LastUseAndAccount));

    QCOMPARE(m_store->list->sweepIp(doc, ip, false, UsageEvent::Reason::Expiry), released);
    QCOMPARE(doc.toText(), withStoredTexts(StoreKey, after));
}

// Switching a key off stops further hand-outs but does not take it from the client that has it.
// The holder record stays until the client releases the key, and after that the key is free yet
// still not given out.
void TestCdKeys::keySwitchedOffWhileHeldKeepsItsHolder()
{
    m_store->writeList(u"[Diablo2]\n<base-1>=1\n<base-2>=1\n[UseCdkey]\n<base-1>=192.168.0.2\n"_s);

    m_keys->setKeyEnabled(Diablo2, u"base-1"_s, false);
    QCOMPARE(
        m_store->listText(),
        withStoredTexts(
            StoreKey, u"[Diablo2]\n<base-1>=0\n<base-2>=1\n[UseCdkey]\n<base-1>=192.168.0.2\n"_s));
    QCOMPARE(m_keys->Get_UseCdkey_Ip(u"base-1"_s), u"192.168.0.2"_s);

    // base-1 is both off and held at this point, so base-2 is the only choice.
    QCOMPARE(m_keys->Get_Cdkey(Diablo2), u"base-2"_s);
    m_keys->Set_Cdkey(Diablo2, u"base-2"_s, u"192.168.0.3"_s);
    QVERIFY(m_keys->Clear_Cdkey(u"192.168.0.2"_s, UsageEvent::Reason::ClientAsked));
    QCOMPARE(m_keys->Get_Cdkey(Diablo2), QString());
    QCOMPARE(describe(m_keys->rows(Diablo2)),
             (QStringList{u"base-1 off"_s, u"base-2 on held by 192.168.0.3"_s}));
}

// The return value counts entries really written, not texts passed in. Where it is 0 the file has
// to stay as it was, or stay absent. A null text and an empty one differ in these columns: only
// null stands for no file.
void TestCdKeys::addKeys_data()
{
    QTest::addColumn<QString>("before"); // null: no List.ini
    QTest::addColumn<QString>("gameType");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("added");
    QTest::addColumn<QString>("after"); // null: still no List.ini

    QTest::newRow("first key creates the file")
        << QString() << Diablo2 << QStringList{u"base-1"_s} << 1 << u"[Diablo2]\n<base-1>=1\n"_s;
    // Three texts are given and two count: base-1 is listed already, and neither its flag 0 nor
    // its holder is touched by being added again.
    QTest::newRow("new keys enabled at the end, listed keys untouched")
        << u"[Diablo2]\n<base-1>=0\n[UseCdkey]\n<base-1>=192.168.0.2\n"_s << Diablo2
        << QStringList{u"base-2"_s, u"base-1"_s, u"base-3"_s} << 2
        << u"[Diablo2]\n<base-1>=0\n<base-2>=1\n<base-3>=1\n[UseCdkey]\n<base-1>=192.168.0.2\n"_s;
    QTest::newRow("new game type goes to the end")
        << u"[Diablo2]\n<base-1>=1\n"_s << u"WarCraft3_Exp"_s << QStringList{u"base-1"_s} << 1
        << u"[Diablo2]\n<base-1>=1\n[WarCraft3_Exp]\n<base-1>=1\n"_s;
    QTest::newRow("blank texts skipped")
        << QString() << Diablo2 << QStringList{QString(), u"   "_s, u"base-1"_s, u"\t"_s} << 1
        << u"[Diablo2]\n<base-1>=1\n"_s;
    QTest::newRow("key given twice counts once")
        << QString() << Diablo2 << QStringList{u"base-1"_s, u"base-1"_s} << 1
        << u"[Diablo2]\n<base-1>=1\n"_s;
    QTest::newRow("character 255 is storable")
        << QString() << Diablo2 << QStringList{u"base-\u00FF"_s} << 1
        << u"[Diablo2]\n<base-\u00FF>=1\n"_s;
    // Clear texts that differ in letter case are different keys and get entries of their own, but
    // the new entry copies the flag of its listed twin. BASE-1 starts at 0 because base-1 is off,
    // and Base-2 starts at 1, so a key that was switched off does not return through another
    // spelling.
    QTest::newRow("another letter case takes the listed key's flag")
        << u"[Diablo2]\n<base-1>=0\n<base-2>=1\n"_s << Diablo2
        << QStringList{u"BASE-1"_s, u"Base-2"_s} << 2
        << u"[Diablo2]\n<base-1>=0\n<base-2>=1\n<BASE-1>=0\n<Base-2>=1\n"_s;
    QTest::newRow("nothing new") << u"[Diablo2]\n<base-1>=1\n"_s << Diablo2
                                 << QStringList{u"base-1"_s, u" "_s} << 0
                                 << u"[Diablo2]\n<base-1>=1\n"_s;
    QTest::newRow("only blanks create no file")
        << QString() << Diablo2 << QStringList{u" "_s, QString()} << 0 << QString();
}

void TestCdKeys::addKeys()
{
    QFETCH(QString, before);
    QFETCH(QString, gameType);
    QFETCH(QStringList, keys);
    QFETCH(int, added);
    QFETCH(QString, after);
    // isNull() and not isEmpty(): writing an empty list would create the file, and the rows that
    // start without one would no longer test its creation.
    if (!before.isNull())
        m_store->writeList(before);
    QSignalSpy changed(m_keys.get(), &CdKeys::cdKeysChanged);

    QCOMPARE(m_keys->addKeys(gameType, keys), added);
    // One signal for the whole batch, however many keys were added, and none if nothing was.
    QCOMPARE(changed.count(), added > 0 ? 1 : 0);
    QCOMPARE(m_store->listExists(), !after.isNull());
    if (!after.isNull())
        QCOMPARE(m_store->listText(), withStoredTexts(StoreKey, after));
}

// Characters up to 255 can be stored, as the row in addKeys_data() shows; U+0100 is the first one
// beyond. In the mixed list the bad key stands between two good ones, so a key written before or
// after the refusal would be noticed.
void TestCdKeys::addKeysRefusesUnstorableKey_data()
{
    QTest::addColumn<QString>("before"); // null: no List.ini
    QTest::addColumn<QStringList>("keys");

    const QStringList keys = {u"base-1"_s, u"base-\u0100"_s, u"base-2"_s};
    QTest::newRow("without a file") << QString() << keys;
    QTest::newRow("into a file") << u"[Diablo2]\n<base-0>=1\n"_s << keys;
    QTest::newRow("Hangul") << u"[Diablo2]\n<base-0>=1\n"_s << QStringList{u"시디키"_s};
}

void TestCdKeys::addKeysRefusesUnstorableKey()
{
    QFETCH(QString, before);
    QFETCH(QStringList, keys);
    if (!before.isNull())
        m_store->writeList(before);
    // Taken before the attempt even if there is no file. The separate check of listExists() below
    // tells an absent file from an empty one.
    const QByteArray bytes = readFile(m_store->listPath);
    QSignalSpy changed(m_keys.get(), &CdKeys::cdKeysChanged);

    try {
        m_keys->addKeys(Diablo2, keys);
        // Reached only if no exception was thrown. QFAIL returns from the test function, so the
        // checks below do not run in that case.
        QFAIL("the key was accepted");
    } catch (const RefusedTextError &error) {
        QVERIFY2(error.message().contains(u"CD key"_s), qPrintable(error.message()));
    }
    // The refusal covers the whole batch: base-1 is a good key and comes first, yet it must not
    // have been added.
    QCOMPARE(m_store->listExists(), !before.isNull());
    QCOMPARE(readFile(m_store->listPath), bytes);
    QCOMPARE(changed.count(), 0);
}

// Switching writes a plain 1 or 0 whatever stood there before. The flag "on" already counts as
// off, but switching such a key off still replaces it with 0.
void TestCdKeys::setKeyEnabled_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("written");

    QTest::newRow("switch off") << u"1"_s << false << u"0"_s;
    QTest::newRow("switch on") << u"0"_s << true << u"1"_s;
    QTest::newRow("non-number switched on") << u"on"_s << true << u"1"_s;
    QTest::newRow("non-number switched off") << u"on"_s << false << u"0"_s;
}

void TestCdKeys::setKeyEnabled()
{
    QFETCH(QString, flag);
    QFETCH(bool, enabled);
    QFETCH(QString, written);
    // %1 stands for the flag under test, so the same text gives both the list to start from and
    // the expected result. The rest, including the holder record of base-1, has to stay identical.
    const QString list =
        u"[Diablo2]\n<base-1>=%1\n<base-2>=1\n[UseCdkey]\n<base-1>=192.168.0.2\n"_s;
    m_store->writeList(list.arg(flag));

    m_keys->setKeyEnabled(Diablo2, u"base-1"_s, enabled);
    QCOMPARE(m_store->listText(), withStoredTexts(StoreKey, list.arg(written)));
    QCOMPARE(m_keys->rows(Diablo2).front().enabled, enabled);
}

// Deleting works on the pool of the given game type only: base-1 under WarCraft3 is not the base-1
// listed under Diablo2. Unknown keys are passed over without an error.
void TestCdKeys::deleteKeysLeavesHolderRecords_data()
{
    QTest::addColumn<QString>("gameType");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("poolAfter");

    QTest::newRow("held key") << Diablo2 << QStringList{u"base-1"_s}
                              << u"[Diablo2]\n<base-2>=1\n<base-3>=0\n"_s;
    QTest::newRow("several keys") << Diablo2 << QStringList{u"base-3"_s, u"base-1"_s}
                                  << u"[Diablo2]\n<base-2>=1\n"_s;
    QTest::newRow("unknown key") << Diablo2 << QStringList{u"base-9"_s}
                                 << u"[Diablo2]\n<base-1>=1\n<base-2>=1\n<base-3>=0\n"_s;
    QTest::newRow("other game type") << u"WarCraft3"_s << QStringList{u"base-1"_s}
                                     << u"[Diablo2]\n<base-1>=1\n<base-2>=1\n<base-3>=0\n"_s;
}

void TestCdKeys::deleteKeysLeavesHolderRecords()
{
    QFETCH(QString, gameType);
    QFETCH(QStringList, keys);
    QFETCH(QString, poolAfter);
    const QString pool = u"[Diablo2]\n<base-1>=1\n<base-2>=1\n<base-3>=0\n"_s;
    const QString holders = u"[UseCdkey]\n<base-1>=192.168.0.2\n"
                            u"[Diablo2_LastUseCdkey]\n<base-1>=192.168.0.2\n"_s;
    m_store->writeList(pool + holders);
    QSignalSpy changed(m_keys.get(), &CdKeys::cdKeysChanged);

    m_keys->deleteKeys(gameType, keys);
    QCOMPARE(m_store->listText(), withStoredTexts(StoreKey, poolAfter + holders));
    // The expectation follows from the table: the row changed something exactly when the pool text
    // after it differs from the one before.
    QCOMPARE(changed.count(), poolAfter == pool ? 0 : 1);
    // The client may still be playing with a key that was deleted from its pool, so the look-up of
    // its holder has to keep working.
    QCOMPARE(m_keys->Get_UseCdkey_Ip(u"base-1"_s), u"192.168.0.2"_s);
}

// An empty third column means that the holder records stay as they are. A reset also frees the
// other half of a Diablo II pair, provided that the holder has just one key it could be; otherwise
// only the named key is freed.
void TestCdKeys::resetKey_data()
{
    QTest::addColumn<QString>("gameType");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("holdersAfter");

    const QString pair = u"<base-2>=192.168.0.21\n<exp-2>=192.168.0.21\n"_s;
    // exp-1 stays held here. Its holder has both base-1 and base-3, so it cannot be told whether
    // exp-1 belongs to the key being reset.
    QTest::newRow("held key") << Diablo2 << u"base-1"_s
                              << u"[UseCdkey]\n<~base-3>=192.168.0.2\n<exp-1>=192.168.0.2\n"_s
                                     + pair;
    // The record is found although its text is in lower case, and it is removed under that
    // spelling. Looking only for the upper-case form would leave base-3 held for good.
    QTest::newRow("key held through a lower-case record")
        << Diablo2 << u"base-3"_s
        << u"[UseCdkey]\n<base-1>=192.168.0.2\n<exp-1>=192.168.0.2\n"_s + pair;
    QTest::newRow("free key") << Diablo2 << u"base-4"_s << QString();
    QTest::newRow("base key of a pair frees its expansion key")
        << Diablo2 << u"base-2"_s
        << u"[UseCdkey]\n<base-1>=192.168.0.2\n<~base-3>=192.168.0.2\n<exp-1>=192.168.0.2\n"_s;
    QTest::newRow("expansion key of a pair frees its base key")
        << u"Diablo2_Exp"_s << u"exp-2"_s
        << u"[UseCdkey]\n<base-1>=192.168.0.2\n<~base-3>=192.168.0.2\n<exp-1>=192.168.0.2\n"_s;
    // 192.168.0.2 holds two base keys: which one went out with exp-1 cannot be told.
    QTest::newRow("holder of two base keys keeps them")
        << u"Diablo2_Exp"_s << u"exp-1"_s
        << u"[UseCdkey]\n<base-1>=192.168.0.2\n<~base-3>=192.168.0.2\n"_s + pair;
}

void TestCdKeys::resetKey()
{
    QFETCH(QString, gameType);
    QFETCH(QString, key);
    QFETCH(QString, holdersAfter);
    const QString pool = u"[Diablo2]\n<base-1>=1\n<base-2>=1\n<base-3>=1\n<base-4>=1\n"
                         u"[Diablo2_Exp]\n<exp-1>=1\n<exp-2>=1\n"_s;
    const QString holders = u"[UseCdkey]\n<base-1>=192.168.0.2\n<~base-3>=192.168.0.2\n"
                            u"<exp-1>=192.168.0.2\n<base-2>=192.168.0.21\n<exp-2>=192.168.0.21\n"_s;
    const QString lastUse = u"[Diablo2_LastUseCdkey]\n<base-3>=192.168.0.2\n"_s;
    m_store->writeList(pool + holders + lastUse);
    QSignalSpy changed(m_keys.get(), &CdKeys::cdKeysChanged);

    m_keys->resetKey(gameType, key);
    // Turns the table's shorthand for no change into the full text to compare with.
    const QString after = holdersAfter.isEmpty() ? holders : holdersAfter;
    // The last-use record of base-3 has to survive even in the row that resets base-3 itself.
    QCOMPARE(m_store->listText(), withStoredTexts(StoreKey, pool + after + lastUse));
    QCOMPARE(changed.count(), holdersAfter.isEmpty() ? 0 : 1);
}

// Rows come in file order with the clear text of each key. base-2 is listed in lower case and held
// through an upper-case record, base-3 has a holder record without a value and a flag that is no
// number, so it shows as off and free.
void TestCdKeys::rowsDecodeKeysFlagsAndHolders()
{
    m_store->writeList(u"[Diablo2]\n<base-1>=1\n<~base-2>=0\n<base-3>=x\n<base-4>=1\n"
                       u"[UseCdkey]\n<base-2>=192.168.0.2\n<base-3>=\n<base-4>=192.168.0.21\n"
                       u"[Diablo2_Exp]\n<exp-1>=1\n"_s);
    QCOMPARE(describe(m_keys->rows(Diablo2)),
             (QStringList{u"base-1 on"_s, u"base-2 off held by 192.168.0.2"_s, u"base-3 off"_s,
                          u"base-4 on held by 192.168.0.21"_s}));
    QCOMPARE(describe(m_keys->rows(u"Diablo2_Exp"_s)), QStringList{u"exp-1 on"_s});
    QVERIFY(m_keys->rows(u"WarCraft3"_s).isEmpty());
}

// The view shows an entry that cannot be decoded instead of dropping it, so that the operator can
// find it. Such a row has an empty key and its line number, here 3 after the section line and
// base-1, while readable rows carry 0.
void TestCdKeys::unreadableEntryIsARowWithItsLine()
{
    m_store->writeList(u"[Diablo2]\n<base-1>=1\nnot-hex=1\n<base-2>=0\n"_s);
    const QList<CdKeys::Row> rows = m_keys->rows(Diablo2);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).key, u"base-1"_s);
    QCOMPARE(rows.at(1).key, QString());
    QCOMPARE(rows.at(1).unreadableLine, 3);
    QCOMPARE(rows.at(2).key, u"base-2"_s);
    QCOMPARE(rows.at(2).unreadableLine, 0);
    // It is never handed out; the readable keys still are.
    QCOMPARE(m_keys->Get_Cdkey(Diablo2), u"base-1"_s);
}

// The four numbers add up to the entries of the section, as each one is counted once. Being held
// outweighs being off, and an unreadable entry counts as unreadable even if [UseCdkey] has a
// record with the same text.
void TestCdKeys::tallyAndHoldersCostTheHolders_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QList<int>>("freeHeldOffUnreadable");
    QTest::addColumn<QStringList>("held"); // key=ip

    QTest::newRow("no file") << QString() << QList<int>{0, 0, 0, 0} << QStringList();
    QTest::newRow("free and off") << u"[Diablo2]\n<base-1>=1\n<base-2>=0\n<base-3>=1\n"_s
                                  << QList<int>{2, 0, 1, 0} << QStringList();
    // base-1 and base-2 are held and base-3 is free, which gives 1, 2, 0, 0: base-2 is off but not
    // counted there. exp-1 belongs to another pool and gone is listed in none, so neither appears
    // among the holders.
    QTest::newRow("held, also while switched off, and holders of other pools")
        << u"[Diablo2]\n<base-1>=1\n<base-2>=0\n<base-3>=1\n[Diablo2_Exp]\n<exp-1>=1\n"
           u"[UseCdkey]\n<base-1>=10.0.0.2\n<base-2>=10.0.0.3\n<exp-1>=10.0.0.2\n<gone>=10.0.0.4\n"_s
        << QList<int>{1, 2, 0, 0} << QStringList{u"base-1=10.0.0.2"_s, u"base-2=10.0.0.3"_s};
    QTest::newRow("unreadable")
        << u"[Diablo2]\n<base-1>=1\nnot-hex=1\n[UseCdkey]\nnot-hex=10.0.0.2\n"_s
        << QList<int>{1, 0, 0, 1} << QStringList();
}

void TestCdKeys::tallyAndHoldersCostTheHolders()
{
    QFETCH(QString, list);
    QFETCH(QList<int>, freeHeldOffUnreadable);
    QFETCH(QStringList, held);
    if (!list.isEmpty())
        m_store->writeList(list);

    const PoolTally tally = m_keys->tally(Diablo2);
    QCOMPARE((QList<int>{tally.free, tally.held, tally.off, tally.unreadable}),
             freeHeldOffUnreadable);
    QStringList holders;
    const QHash<QString, QString> byKey = m_keys->holders(Diablo2);
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        holders.append(it.key() + u'=' + it.value());
    // QHash returns its entries in no fixed order, so they are sorted before being compared with
    // the table, whose rows are written in sorted order.
    holders.sort();
    QCOMPARE(holders, held);
}

// A view can keep its listing of keys and flags as long as the stamp is the same. Recording a
// holder rewrites List.ini but leaves the stamp alone; changing a flag in the section gives a new
// one.
void TestCdKeys::listingStampFollowsTheSectionNotTheHolders()
{
    m_store->writeList(Pools);
    const quint64 first = m_keys->listingStamp(Diablo2);
    m_keys->Set_Cdkey(Diablo2, u"base-1"_s, u"192.168.0.2"_s);
    QCOMPARE(m_keys->listingStamp(Diablo2), first);
    m_keys->setKeyEnabled(Diablo2, u"base-2"_s, false);
    const quint64 second = m_keys->listingStamp(Diablo2);
    QVERIFY(second != first);
    // Two flags are passed and one counts: base-2 goes from off to on, while base-9 is not in the
    // pool and is neither counted nor added.
    QCOMPARE(m_keys->setKeysEnabled(Diablo2, {{u"base-2"_s, true}, {u"base-9"_s, true}}), 1);
    QVERIFY(m_keys->listingStamp(Diablo2) != second);
}

// An operation may touch several records or sections but has to write the file once, so that no
// reader finds half of it. The hand-out, for instance, updates both [UseCdkey] and the last-use
// section, and the reset of base-2 removes two records.
void TestCdKeys::eachOperationCommitsAtMostOnce_data()
{
    QTest::addColumn<KeysOperation>("operation");
    QTest::addColumn<int>("commits");

    QTest::newRow("hand-out") << KeysOperation([](CdKeys &keys) {
        keys.Set_Cdkey(Diablo2, u"base-2"_s, u"192.168.0.5"_s);
    }) << 1;
    QTest::newRow("release of two pairs") << KeysOperation([](CdKeys &keys) {
        QVERIFY(keys.Clear_Cdkey(u"192.168.0.2"_s, UsageEvent::Reason::ClientAsked));
    }) << 1;
    // Nothing to change means no write at all, which also holds for a pick and for adding keys
    // that are already listed.
    QTest::newRow("release of nothing") << KeysOperation([](CdKeys &keys) {
        QVERIFY(!keys.Clear_Cdkey(u"192.168.0.5"_s, UsageEvent::Reason::ClientAsked));
    }) << 0;
    QTest::newRow("pick") << KeysOperation([](CdKeys &keys) {
        QCOMPARE(keys.Get_Cdkey(u"WarCraft3"_s), QString());
    }) << 0;
    QTest::newRow("three new keys") << KeysOperation([](CdKeys &keys) {
        QCOMPARE(keys.addKeys(u"WarCraft3"_s, {u"wc-1"_s, u"wc-2"_s, u"wc-3"_s}), 3);
    }) << 1;
    QTest::newRow("only listed keys") << KeysOperation([](CdKeys &keys) {
        QCOMPARE(keys.addKeys(Diablo2, {u"base-1"_s, u"base-2"_s}), 0);
    }) << 0;
    QTest::newRow("two deleted keys") << KeysOperation([](CdKeys &keys) {
        keys.deleteKeys(Diablo2, {u"base-1"_s, u"base-2"_s});
    }) << 1;
    QTest::newRow("reset") << KeysOperation([](CdKeys &keys) {
        keys.resetKey(u"Diablo2_Exp"_s, u"exp-3"_s);
    }) << 1;
    QTest::newRow("reset of a pair")
        << KeysOperation([](CdKeys &keys) { keys.resetKey(Diablo2, u"base-2"_s); }) << 1;
}

void TestCdKeys::eachOperationCommitsAtMostOnce()
{
    QFETCH(KeysOperation, operation);
    QFETCH(int, commits);
    m_store->writeList(Pools + Holders + LastUseAndAccount);
    // Created after writeList() so that the write that sets up the list is not counted.
    CommitCounter counter(m_store->dir.path());

    operation(*m_keys);
    // QVERIFY and QCOMPARE inside an operation return only from the lambda. Without this check the
    // test would go on and report a commit count after a failure that explains it.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(counter.commits(), commits);
    // The commit must leave no temporary or lock file next to the two regular ones.
    QCOMPARE(m_store->folderEntries(), (QStringList{u"cdset.ini"_s, u"List.ini"_s}));
}

// One operation gives one signal however many entries it changes, and none if the file stays as it
// was. A view that reloads on each signal thus does so once per operation.
void TestCdKeys::everyChangeTellsTheViews_data()
{
    QTest::addColumn<KeysOperation>("operation");
    QTest::addColumn<int>("emitted");

    QTest::newRow("hand-out") << KeysOperation([](CdKeys &keys) {
        keys.Set_Cdkey(Diablo2, u"base-2"_s, u"192.168.0.5"_s);
    }) << 1;
    QTest::newRow("release") << KeysOperation([](CdKeys &keys) {
        keys.Clear_All_Key(u"192.168.0.2"_s, UsageEvent::Reason::ClientAsked);
    }) << 1;
    QTest::newRow("new keys") << KeysOperation([](CdKeys &keys) {
        keys.addKeys(u"WarCraft3"_s, {u"wc-1"_s, u"wc-2"_s});
    }) << 1;
    QTest::newRow("a key switched off")
        << KeysOperation([](CdKeys &keys) { keys.setKeyEnabled(Diablo2, u"base-1"_s, false); })
        << 1;
    // base-4 is not in the pool and is passed over; base-1 does change, so the batch still signals
    // once.
    QTest::newRow("flags of several keys") << KeysOperation([](CdKeys &keys) {
        keys.setKeysEnabled(Diablo2, {{u"base-1"_s, false}, {u"base-4"_s, true}});
    }) << 1;
    // base-1 is on in the list already, so switching it on changes nothing and the views have no
    // reason to reload.
    QTest::newRow("a flag as it was")
        << KeysOperation([](CdKeys &keys) { keys.setKeyEnabled(Diablo2, u"base-1"_s, true); }) << 0;
    QTest::newRow("deleted keys") << KeysOperation([](CdKeys &keys) {
        keys.deleteKeys(Diablo2, {u"base-1"_s});
    }) << 1;
    QTest::newRow("reset") << KeysOperation([](CdKeys &keys) {
        keys.resetKey(Diablo2, u"base-2"_s);
    }) << 1;
}

void TestCdKeys::everyChangeTellsTheViews()
{
    QFETCH(KeysOperation, operation);
    QFETCH(int, emitted);
    m_store->writeList(Pools + Holders);
    // Attached after the list is written and right before the operation, so the count covers the
    // operation alone.
    QSignalSpy changed(m_keys.get(), &CdKeys::cdKeysChanged);

    operation(*m_keys);
    QCOMPARE(changed.count(), emitted);
}

// Provides a main() with a QCoreApplication and no GUI, so the tests run without a display. The
// include after it is needed because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestCdKeys)
#include "tst_cdkeys.moc"
