/*
 * Sends JSON requests into the request handler and checks the reply the fixture's sink caught and
 * the contents of List.ini afterwards. Many tests fill the pools with addPools() and then use
 * ask(), which sends one query and returns its reply as an object. Keys go out in the order they
 * were added, so the tests can expect D2-BASE-1 by name. In the file, keys and accounts are looked
 * up in the form that stored() gives. Some tests also count commits, so that a request which
 * changes several sections still writes just once.
 */
#include "CommitCounter.h"
#include "ServiceFixture.h"
#include "StderrCapture.h"
#include "common/IniDocument.h"
#include "common/IniToJson.h"
#include "common/Log.h"
#include "service/Protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

// What a client gets for each request, and what List.ini holds afterwards.
class TestRequestHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // These tests read the steps of the handling, which the debug level writes.
    void initTestCase() { setLogLevel(LogLevel::Debug); }
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void noReply_data();
    void noReply();
    void membersAreEchoedAsText();
    void bookkeepingSectionsAreNoAccountPools_data();
    void bookkeepingSectionsAreNoAccountPools();
    void oneCommitPerRequest_data();
    void oneCommitPerRequest();
    void pairGoesOutWholeOrNotAtAll();
    void aPcHoldsNoMorePairsThanItMay_data();
    void aPcHoldsNoMorePairsThanItMay();
    void theSamePairAgainIsTheLastUse();
    void warcraftReleasesEvenWhenNoPairIsFree();
    void accountReleasesHeldPair();
    void clearReleasesEverything();
    void aliveStartsTheWatch();
    void keyListReply();
    void keyListOnlyForListedPcs_data();
    void keyListOnlyForListedPcs();
    void failedSendKeepsTheHandOut();
    void workedExampleFile();
    void logCarriesNoSecret();
    void echoedMembersAreCut();
    void newHoldersAreBoundedAMinute();

private:
    QJsonObject ask(const QString &path, const QString &game = QString(),
                    const QString &ip = u"10.0.0.2"_s);
    void addPools();

    std::unique_ptr<ServiceFixture> f;
};

namespace {

QJsonObject json(const QString &text)
{
    // Text that is not a JSON object gives an empty object, so a broken reply shows up as missing
    // members in the checks.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString request(const QString &command, const QString &ip, const QString &path, const QString &game)
{
    // Built as an object and not by joining text, so that the backslashes of Windows paths are
    // escaped. A path or game left out is sent as an empty string, not omitted.
    return Protocol::compactJson(
        {{u"command"_s, command}, {u"ip"_s, ip}, {u"path"_s, path}, {u"game"_s, game}});
}

TRecvData keyListRequest(const QString &ip)
{
    // The result goes to Process_Send_CdkeyList, which is a separate entry point from
    // Process_Cdkey.
    return received(Protocol::compactJson({{u"command"_s, u"query_cdkey_list"_s}, {u"ip"_s, ip}}));
}

// The file name behind the last backslash decides what a request gets: this one and the next lead
// to a key pair, while steam.exe leads to an account from the pool that game names.
const QString DiabloPath = u"C:\\Games\\Diablo II\\Diablo II.exe"_s;
const QString WarcraftPath = u"C:\\Games\\Warcraft III\\Frozen Throne.exe"_s;
const QString SteamPath = u"C:\\Program Files\\Steam\\steam.exe"_s;

} // namespace

void TestRequestHandler::init()
{
    f = std::make_unique<ServiceFixture>();
}

void TestRequestHandler::cleanup()
{
    f.reset();
}

void TestRequestHandler::addPools()
{
    // Each pool holds a single entry, so once one PC has the pair or the account, the next one to
    // ask finds nothing.
    f->cdKeys.addKeys(u"Diablo2"_s, {u"D2-BASE-1"_s});
    f->cdKeys.addKeys(u"Diablo2_Exp"_s, {u"D2-EXP-1"_s});
    f->cdKeys.addKeys(u"WarCraft3"_s, {u"W3-BASE-1"_s});
    f->cdKeys.addKeys(u"WarCraft3_Exp"_s, {u"W3-EXP-1"_s});
    // The number belongs to the account's identity: lookups pass it as the text "42", and the file
    // writes it behind the name.
    f->accounts.addAccount(u"Steam"_s, u"steamer"_s, u"secret-pw"_s, 42);
}

QJsonObject TestRequestHandler::ask(const QString &path, const QString &game, const QString &ip)
{
    // Replies pile up in the sink, so only growth by exactly one counts. With no reply or several,
    // ask() returns an empty object and the caller's check of command fails.
    const qsizetype before = f->sink.replies.size();
    f->handler.Process_Cdkey(received(request(u"query_cdkey"_s, ip, path, game)));
    if (f->sink.replies.size() != before + 1)
        return {};
    return json(f->sink.replies.back());
}

void TestRequestHandler::answers_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("game");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("secrets"); // the clear texts the reply carries

    QTest::newRow("Diablo II") << u"query_cdkey"_s << DiabloPath << QString() << u"ack_cdkey"_s
                               << QStringList{u"D2-BASE-1"_s, u"D2-EXP-1"_s};
    // The path outranks both the command and the game: this client asks for a login id and names
    // Steam, yet gets a Diablo pair.
    QTest::newRow("Diablo II in upper case by query_loginid")
        << u"query_loginid"_s << u"C:\\DIABLO II.EXE"_s << u"Steam"_s << u"ack_cdkey"_s
        << QStringList{u"D2-BASE-1"_s, u"D2-EXP-1"_s};
    QTest::newRow("Frozen Throne by query_loginid")
        << u"query_loginid"_s << WarcraftPath << QString() << u"ack_cdkey"_s
        << QStringList{u"W3-BASE-1"_s, u"W3-EXP-1"_s};
    // Forward slashes do not separate folders, so the program is not recognised and game selects
    // an account.
    QTest::newRow("forward slashes: an account")
        << u"query_cdkey"_s << u"C:/Diablo II/Diablo II.exe"_s << u"Steam"_s << u"ack_loginid"_s
        << QStringList{u"steamer"_s, u"secret-pw"_s};
    QTest::newRow("Steam") << u"query_cdkey"_s << SteamPath << u"Steam"_s << u"ack_loginid"_s
                           << QStringList{u"steamer"_s, u"secret-pw"_s};
    // The pool is found regardless of case, while the reply repeats the name as the client wrote
    // it.
    QTest::newRow("service name in another case")
        << u"query_cdkey"_s << SteamPath << u"STEAM"_s << u"ack_loginid"_s
        << QStringList{u"steamer"_s, u"secret-pw"_s};
    QTest::newRow("unknown service")
        << u"query_cdkey"_s << SteamPath << u"Origin"_s << u"none_loginid"_s << QStringList();
    // Without a path the request falls to the accounts, and an empty game matches no pool there.
    QTest::newRow("no path, no game")
        << u"query_loginid"_s << QString() << QString() << u"none_loginid"_s << QStringList();
}

void TestRequestHandler::answers()
{
    QFETCH(QString, command);
    QFETCH(QString, path);
    QFETCH(QString, game);
    QFETCH(QString, answer);
    QFETCH(QStringList, secrets);
    addPools();

    f->handler.Process_Cdkey(received(request(command, u"10.0.0.2"_s, path, game)));
    QCOMPARE(f->sink.replies.size(), 1);
    const QJsonObject reply = json(f->sink.replies[0]);
    QCOMPARE(reply.value(u"command"_s).toString(), answer);
    QCOMPARE(reply.value(u"ip"_s).toString(), u"10.0.0.2"_s);
    QCOMPARE(reply.value(u"path"_s).toString(), path);
    QCOMPARE(reply.value(u"game"_s).toString(), game);
    // Members of a reply are strings throughout, including the empty ones; a number or null here
    // would change the format clients read.
    for (auto it = reply.begin(); it != reply.end(); ++it)
        QVERIFY2(it->isString(), qPrintable(it.key()));

    QStringList carried;
    // The members are gathered in this fixed order, base key before expansion key and id before
    // password, to match the order of the secrets column. A key in an account's reply, or the
    // other way round, would make the list too long.
    for (const QString &member : {u"orgkey"_s, u"expkey"_s, u"id"_s, u"pass"_s}) {
        if (reply.contains(member))
            carried.append(reply.value(member).toString());
    }
    QCOMPARE(carried, secrets);
}

void TestRequestHandler::noReply_data()
{
    QTest::addColumn<QString>("message");
    // Command names are matched with their case, unlike program and pool names.
    QTest::newRow("command in another case")
        << uR"({"command":"QUERY_CDKEY","ip":"10.0.0.2","path":"Diablo II.exe"})"_s;
    QTest::newRow("chat") << uR"({"command":"chat","ip":"10.0.0.2"})"_s;
    QTest::newRow("chat_toserver") << uR"({"command":"chat_toserver","ip":"10.0.0.2"})"_s;
    QTest::newRow("unknown command") << uR"({"command":"server_ver","ip":"10.0.0.2"})"_s;
    QTest::newRow("no command") << uR"({"ip":"10.0.0.2","path":"Diablo II.exe"})"_s;
    // The command is valid, but this PC holds nothing, so there is no reason to write the file.
    QTest::newRow("release of nothing") << uR"({"command":"clear_cdkey","ip":"10.0.0.9"})"_s;
}

void TestRequestHandler::noReply()
{
    QFETCH(QString, message);
    addPools();
    const QByteArray before = f->listBytes();
    f->handler.Process_Cdkey(received(message));
    QVERIFY(f->sink.replies.isEmpty());
    // Comparing the raw bytes also catches entries that were merely reordered or rewritten.
    QCOMPARE(f->listBytes(), before);
}

void TestRequestHandler::membersAreEchoedAsText()
{
    f->handler.Process_Cdkey(received(
        uR"({"command":"query_cdkey","ip":"10.0.0.2","path":null,"game":"Steam","param":7,"process":{"pid":1}} trailing)"_s));
    // No pools are filled, so the answer is a refusal; refusals echo the client's members too.
    QCOMPARE(f->sink.replies.size(), 1);
    const QJsonObject reply = json(f->sink.replies[0]);
    QCOMPARE(reply.value(u"command"_s).toString(), u"none_loginid"_s);
    QCOMPARE(reply.value(u"param"_s).toString(), u"7"_s);
    QCOMPARE(reply.value(u"process"_s).toString(), u"{\"pid\":1}"_s);
    // The null path comes back as an empty string. Comparing QJsonValues tells that apart from a
    // null and from a missing member, which toString() would not.
    QCOMPARE(reply.value(u"path"_s), QJsonValue(QString()));
}

void TestRequestHandler::bookkeepingSectionsAreNoAccountPools_data()
{
    QTest::addColumn<QString>("game");
    QTest::addColumn<QString>("answer");
    QTest::newRow("a CD-key pool") << u"Diablo2"_s << u"none_loginid"_s;
    // Pool names are found in any case, so the exclusion of the key pools has to ignore case as
    // well.
    QTest::newRow("a CD-key pool in another case") << u"warcraft3_exp"_s << u"none_loginid"_s;
    QTest::newRow("the key holders") << u"UseCdkey"_s << u"none_loginid"_s;
    QTest::newRow("the use times") << u"ID_UseTime"_s << u"none_loginid"_s;
    QTest::newRow("a last-use section") << u"Diablo2_LastUseCdkey"_s << u"none_loginid"_s;
    // UseSteam records who holds the accounts of the Steam pool.
    QTest::newRow("the holders of a pool") << u"UseSteam"_s << u"none_loginid"_s;
    // The prefix alone must not exclude a section: UseNet is filled below as a pool of its own,
    // and there is no pool called Net whose holders it could record.
    QTest::newRow("a pool whose name begins with Use") << u"UseNet"_s << u"ack_loginid"_s;
}

void TestRequestHandler::bookkeepingSectionsAreNoAccountPools()
{
    QFETCH(QString, game);
    QFETCH(QString, answer);
    addPools();
    f->accounts.addAccount(u"UseNet"_s, u"netter"_s, u"net-pw"_s, 9);
    // Every bookkeeping section has an entry that could pass for a free account.
    ask(DiabloPath, QString(), u"10.0.0.5"_s);
    // A different PC takes the account, because the same one would give its key pair back and
    // empty the key holders again.
    ask(SteamPath, u"Steam"_s, u"10.0.0.6"_s);
    const QByteArray before = f->listBytes();

    // The Steam path matches no known game, so the request reaches the accounts and the section
    // name in game is all that can stop it.
    QCOMPARE(ask(SteamPath, game).value(u"command"_s).toString(), answer);
    if (answer == u"none_loginid")
        QCOMPARE(f->listBytes(), before);
}

void TestRequestHandler::oneCommitPerRequest_data()
{
    QTest::addColumn<QStringList>("requests"); // "path|game" or "clear"
    QTest::addColumn<int>("commits");
    QTest::newRow("Diablo II pair") << QStringList{DiabloPath + u"|"_s} << 1;
    // Giving back the account and handing out the pair are one commit, so the two requests make 2
    // and not 3.
    QTest::newRow("Warcraft III pair, giving back an account")
        << QStringList{SteamPath + u"|Steam"_s, WarcraftPath + u"|"_s} << 2;
    QTest::newRow("account, giving back a pair")
        << QStringList{DiabloPath + u"|"_s, SteamPath + u"|Steam"_s} << 2;
    // Three hand-outs and one release make four requests and four commits, however many sections
    // each of them changes.
    QTest::newRow("release of a pair and an account")
        << QStringList{DiabloPath + u"|"_s, SteamPath + u"|Steam"_s, DiabloPath + u"|"_s,
                       u"clear"_s}
        << 4;
    // The PC already holds the pair and is also its last user, so the second request changes
    // nothing and writes nothing.
    QTest::newRow("the held pair again: nothing to write")
        << QStringList{DiabloPath + u"|"_s, DiabloPath + u"|"_s} << 1;
}

void TestRequestHandler::oneCommitPerRequest()
{
    QFETCH(QStringList, requests);
    QFETCH(int, commits);
    addPools();
    // Created after the pools are filled, so that their own writes are not counted.
    CommitCounter counter(f->dir.path());
    for (const QString &r : requests) {
        if (r == u"clear") {
            f->handler.Process_Cdkey(received(uR"({"command":"clear_cdkey","ip":"10.0.0.2"})"_s));
        } else {
            // A vertical bar cannot occur in a Windows path. When nothing follows it, the second
            // part is empty and no game is sent.
            const QStringList pathAndGame = r.split(u'|');
            ask(pathAndGame[0], pathAndGame[1]);
        }
    }
    QCOMPARE(counter.commits(), commits);
}

void TestRequestHandler::pairGoesOutWholeOrNotAtAll()
{
    addPools();
    // Another PC holds the only expansion key while the base key is still free, so just half a
    // pair is left.
    f->cdKeys.Set_Cdkey(u"Diablo2_Exp"_s, u"D2-EXP-1"_s, u"10.0.0.7"_s);
    const QByteArray before = f->listBytes();

    QCOMPARE(ask(DiabloPath).value(u"command"_s).toString(), u"none_cdkey"_s);
    QVERIFY(!json(f->sink.replies[0]).contains(u"orgkey"_s));
    // The refusal leaves no trace: the free base key is neither handed out nor marked as used.
    QCOMPARE(f->listBytes(), before);
    QVERIFY(f->cdKeys.Get_UseCdkey_Ip(u"D2-BASE-1"_s).isEmpty());
}

void TestRequestHandler::aPcHoldsNoMorePairsThanItMay_data()
{
    QTest::addColumn<QByteArray>("security");   // the section, empty: none
    QTest::addColumn<QStringList>("handedOut"); // the base key of each answer, in turn
    QTest::addColumn<int>("held");              // keys the PC holds at the end

    QTest::newRow("one pair by default: the same again")
        << QByteArray() << QStringList{u"D2-BASE-1"_s, u"D2-BASE-1"_s, u"D2-BASE-1"_s} << 2;
    // The third request is over the limit of two, so it gets the first pair again. The PC ends up
    // with two pairs, which are 4 keys.
    QTest::newRow("two pairs allowed")
        << QByteArray("[security]\npairs_per_pc=2\n")
        << QStringList{u"D2-BASE-1"_s, u"D2-BASE-2"_s, u"D2-BASE-1"_s} << 4;
    // Taken literally, 0 would keep every PC from getting keys, so it counts as the default of one
    // pair.
    QTest::newRow("a faulty limit is one pair") << QByteArray("[security]\npairs_per_pc=0\n")
                                                << QStringList{u"D2-BASE-1"_s, u"D2-BASE-1"_s} << 2;
}

void TestRequestHandler::aPcHoldsNoMorePairsThanItMay()
{
    QFETCH(QByteArray, security);
    QFETCH(QStringList, handedOut);
    QFETCH(int, held);
    f->writeSettings(security);
    // Three pairs are more than any row allows one PC, so it is the limit that stops it and not an
    // empty pool, and one pair is left for the other PC below.
    f->cdKeys.addKeys(u"Diablo2"_s, {u"D2-BASE-1"_s, u"D2-BASE-2"_s, u"D2-BASE-3"_s});
    f->cdKeys.addKeys(u"Diablo2_Exp"_s, {u"D2-EXP-1"_s, u"D2-EXP-2"_s, u"D2-EXP-3"_s});

    for (const QString &base : std::as_const(handedOut)) {
        const QJsonObject answer = ask(DiabloPath);
        QCOMPARE(answer.value(u"command"_s).toString(), u"ack_cdkey"_s);
        QCOMPARE(answer.value(u"orgkey"_s).toString(), base);
        // The keys pair up by their position in the two pools, so base key 2 comes with expansion
        // key 2. The copy is needed because replace() changes the string it is called on.
        QCOMPARE(answer.value(u"expkey"_s).toString(), QString(base).replace(u"BASE"_s, u"EXP"_s));
    }
    const IniDocument file = IniDocument::fromBytes(f->listBytes());
    QCOMPARE(file.entries(u"UseCdkey"_s).size(), held);
    // The others still find a pair.
    QCOMPARE(ask(DiabloPath, QString(), u"10.0.0.3"_s).value(u"command"_s).toString(),
             u"ack_cdkey"_s);
}

void TestRequestHandler::theSamePairAgainIsTheLastUse()
{
    f->cdKeys.addKeys(u"Diablo2"_s, {u"D2-BASE-1"_s, u"D2-BASE-2"_s});
    f->cdKeys.addKeys(u"Diablo2_Exp"_s, {u"D2-EXP-1"_s, u"D2-EXP-2"_s});
    ask(DiabloPath);
    ask(DiabloPath, QString(), u"10.0.0.3"_s);
    CommitCounter counter(f->dir.path());
    QCOMPARE(ask(DiabloPath).value(u"orgkey"_s).toString(), u"D2-BASE-1"_s);

    QCOMPARE(counter.commits(), 1);
    const IniDocument file = IniDocument::fromBytes(f->listBytes());
    QCOMPARE(file.entries(u"Diablo2_LastUseCdkey"_s),
             (QList<IniDocument::Entry>{{f->stored(u"D2-BASE-1"_s), u"10.0.0.2"_s}}));
    QCOMPARE(file.entries(u"Diablo2_Exp_LastUseCdkey"_s),
             (QList<IniDocument::Entry>{{f->stored(u"D2-EXP-1"_s), u"10.0.0.2"_s}}));
    // Two PCs with two keys each: the repeated request added no holder.
    QCOMPARE(file.entries(u"UseCdkey"_s).size(), 4);
}

void TestRequestHandler::warcraftReleasesEvenWhenNoPairIsFree()
{
    addPools();
    QCOMPARE(ask(SteamPath, u"Steam"_s).value(u"command"_s).toString(), u"ack_loginid"_s);
    // Only the base key is removed; the expansion key that remains is not enough for a pair.
    f->cdKeys.deleteKeys(u"WarCraft3"_s, {u"W3-BASE-1"_s});

    QCOMPARE(ask(WarcraftPath).value(u"command"_s).toString(), u"none_cdkey"_s);
    // The account was given back although the Warcraft request itself was refused, so the release
    // does not depend on a successful hand-out. An empty text means that nobody holds it.
    QCOMPARE(f->accounts.Get_UseLoginId_Ip(u"Steam"_s, u"steamer"_s, u"42"_s), QString());
    QVERIFY(!IniDocument::fromBytes(f->listBytes()).hasEntry(u"ID_UseTime"_s, u"10.0.0.2"_s));
}

void TestRequestHandler::accountReleasesHeldPair()
{
    addPools();
    ask(DiabloPath);
    QCOMPARE(ask(SteamPath, u"Steam"_s).value(u"command"_s).toString(), u"ack_loginid"_s);
    QVERIFY(f->cdKeys.Get_UseCdkey_Ip(u"D2-BASE-1"_s).isEmpty());
    // Both halves of the pair have to come back, or the base key left over could not be handed out
    // as a pair.
    QVERIFY(f->cdKeys.Get_UseCdkey_Ip(u"D2-EXP-1"_s).isEmpty());
}

void TestRequestHandler::clearReleasesEverything()
{
    addPools();
    ask(DiabloPath);
    ask(SteamPath, u"Steam"_s, u"10.0.0.3"_s);
    ask(DiabloPath, QString(), u"10.0.0.3"_s); // no pair left
    // The replies so far are dropped, so that the check below shows that releases are not
    // answered.
    f->sink.replies.clear();

    f->handler.Process_Cdkey(received(uR"({"command":"clear_cdkey","ip":"10.0.0.2"})"_s));
    f->handler.Process_Cdkey(received(uR"({"command":"clear_cdkey","ip":"10.0.0.3"})"_s));
    QVERIFY(f->sink.replies.isEmpty());
    const IniDocument file = IniDocument::fromBytes(f->listBytes());
    QVERIFY(file.entries(u"UseCdkey"_s).isEmpty());
    QVERIFY(file.entries(u"UseSteam"_s).isEmpty());
    QVERIFY(file.entries(u"ID_UseTime"_s).isEmpty());
    // The last-use entry outlives the release: it records who had the key last, not who holds it
    // now.
    QCOMPARE(file.entries(u"Diablo2_LastUseCdkey"_s).size(), 1);
}

void TestRequestHandler::aliveStartsTheWatch()
{
    // The timer does not run until the first client says alive.
    QVERIFY(!f->liveness.isWatching());
    f->handler.Process_Cdkey(received(uR"({"command":"alive","ip":"10.0.0.2"})"_s));
    QVERIFY(f->liveness.isWatching());
    f->handler.Process_Cdkey(received(uR"({"command":"alive","ip":"10.0.0.2"})"_s));
    // The second message renews the client's entry and does not add another.
    QCOMPARE(f->liveness.watchedClients(), QStringList{u"10.0.0.2"_s});
    QVERIFY(f->sink.replies.isEmpty());
}

void TestRequestHandler::keyListReply()
{
    f->writeSettings("[security]\nkey_list_clients=10.0.0.2\n");
    f->handler.Process_Send_CdkeyList(keyListRequest(u"10.0.0.2"_s));
    // Even a listed PC gets no answer while there are no keys or accounts to list.
    QVERIFY(f->sink.replies.isEmpty());

    addPools();
    ask(DiabloPath);
    f->handler.Process_Send_CdkeyList(keyListRequest(u"10.0.0.2"_s));
    const QJsonObject reply = json(f->sink.replies.back());
    QCOMPARE(reply.value(u"command"_s).toString(), u"query_cdkey_list"_s);
    QCOMPARE(reply.value(u"ip"_s).toString(), u"10.0.0.2"_s);
    // info is a string that itself contains JSON, so it has to be parsed a second time to reach
    // the sections.
    const QString info = reply.value(u"info"_s).toString();
    QCOMPARE(info, IniToJson(f->listPath()));
    const QJsonObject sections = json(info);
    QCOMPARE(sections.value(u"UseCdkey"_s).toObject().value(f->stored(u"D2-BASE-1"_s)).toString(),
             u"10.0.0.2"_s);
}

void TestRequestHandler::keyListOnlyForListedPcs_data()
{
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<bool>("sent");
    QTest::newRow("nobody by default") << QByteArray() << false;
    // Addresses are separated by commas, and a blank after the comma is allowed.
    QTest::newRow("listed") << QByteArray("[security]\nkey_list_clients=10.0.0.9, 10.0.0.2\n")
                            << true;
    QTest::newRow("in a listed range")
        << QByteArray("[security]\nkey_list_clients=10.0.0.0/30\n") << true;
    QTest::newRow("another PC listed")
        << QByteArray("[security]\nkey_list_clients=10.0.0.3\n") << false;
    // An entry that is no address must not open the list to everyone; it just matches nobody.
    QTest::newRow("garbage lists nobody")
        << QByteArray("[security]\nkey_list_clients=counter\n") << false;
}

void TestRequestHandler::keyListOnlyForListedPcs()
{
    QFETCH(QByteArray, security);
    QFETCH(bool, sent);
    addPools();
    f->writeSettings(security);
    StderrCapture log;
    f->handler.Process_Send_CdkeyList(keyListRequest(u"10.0.0.2"_s));
    // The clock stands still between the two requests, so both fall within the same minute and the
    // second refusal is not logged.
    f->handler.Process_Send_CdkeyList(keyListRequest(u"10.0.0.2"_s));
    QCOMPARE(f->sink.replies.size(), sent ? 2 : 0);
    // A refused PC costs one line a minute, however often it asks.
    const QStringList refusals = log.lines().filter(u"10.0.0.2 is not in key_list_clients"_s);
    QCOMPARE(refusals.size(), sent ? 0 : 1);
}

void TestRequestHandler::failedSendKeepsTheHandOut()
{
    addPools();
    f->sink.failing = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ask(DiabloPath));
    // The hand-out is recorded before the reply is sent, and a failed send does not undo it. The
    // PC stays the holder, so the key cannot go to another one in the meantime.
    QCOMPARE(f->cdKeys.Get_UseCdkey_Ip(u"D2-BASE-1"_s), u"10.0.0.2"_s);
}

void TestRequestHandler::workedExampleFile()
{
    // Two Diablo II pairs and one Steam account; 192.168.0.21 takes a pair, 192.168.0.35 the
    // account.
    f->cdKeys.addKeys(u"Diablo2"_s, {u"AAAA-1111"_s, u"BBBB-2222"_s});
    f->cdKeys.addKeys(u"Diablo2_Exp"_s, {u"XXXX-1111"_s, u"YYYY-2222"_s});
    f->accounts.addAccount(u"Steam"_s, u"cafe01"_s, u"pw-01"_s, 5123456);
    ask(DiabloPath, QString(), u"192.168.0.21"_s);
    ask(SteamPath, u"Steam"_s, u"192.168.0.35"_s);

    const QString a = f->stored(u"AAAA-1111"_s);
    const QString x = f->stored(u"XXXX-1111"_s);
    // An account's key in the file is its stored name, an underscore and its number, while the
    // stored password is the value.
    const QString account = f->stored(u"cafe01"_s) + u"_5123456";
    // Sections appear in the order they were first written: the pools as they were filled, then
    // what the key hand-out added, then what the account hand-out added.
    const QString expected =
        u"[Diablo2]\n"_s + a + u"=1\n" + f->stored(u"BBBB-2222"_s) + u"=1\n" + u"[Diablo2_Exp]\n"
        + x + u"=1\n" + f->stored(u"YYYY-2222"_s) + u"=1\n" + u"[Steam]\n" + account + u'='
        + f->stored(u"pw-01"_s) + u'\n' + u"[UseCdkey]\n" + a + u"=192.168.0.21\n" + x
        + u"=192.168.0.21\n" + u"[Diablo2_LastUseCdkey]\n" + a + u"=192.168.0.21\n"
        + u"[Diablo2_Exp_LastUseCdkey]\n" + x + u"=192.168.0.21\n" + u"[UseSteam]\n" + account
        + u"=192.168.0.35\n" + u"[ID_UseTime]\n192.168.0.35=";
    const QString file = QString::fromUtf8(f->listBytes());
    // The time of use differs on every run, so the file is compared exactly up to that value and
    // only its format is checked after it.
    QVERIFY2(file.startsWith(expected), qPrintable(file));
    static const QRegularExpression time(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\n$"_s);
    QVERIFY2(time.match(file.mid(expected.size())).hasMatch(), qPrintable(file));
}

void TestRequestHandler::logCarriesNoSecret()
{
    // The PC has to be listed, or the key list would be refused and its reply, which covers the
    // whole file, would not be put to the test.
    f->writeSettings("[security]\nkey_list_clients=10.0.0.3\n");
    // The capture begins before the pools are filled, so the adding of keys and accounts is
    // covered as well.
    StderrCapture log;
    addPools();
    ask(DiabloPath);
    ask(SteamPath, u"Steam"_s, u"10.0.0.3"_s);
    f->handler.Process_Send_CdkeyList(keyListRequest(u"10.0.0.3"_s));
    QCOMPARE(f->sink.replies.size(), 3);
    const QString all = log.lines().join(u'\n');
    // Shows that the capture really holds the handling of the requests; with an empty log the
    // checks below would pass without proving anything.
    QVERIFY(all.contains(u"ack_loginid : steamer"_s));
    for (const QString &secret : {u"D2-BASE-1"_s, u"D2-EXP-1"_s, u"secret-pw"_s})
        QVERIFY2(!all.contains(secret), qPrintable(secret));
}

void TestRequestHandler::echoedMembersAreCut()
{
    // Longer than Protocol::EchoedChars, so each member filled with it has to be cut.
    const QString padding(8000, u'x');
    const QString longPath = SteamPath + padding;
    f->handler.Process_Cdkey(
        received(Protocol::compactJson(QJsonObject{{u"command"_s, u"query_cdkey"_s},
                                                   {u"ip"_s, u"10.0.0.2"_s},
                                                   {u"path"_s, longPath},
                                                   {u"game"_s, padding},
                                                   {u"param"_s, u"short"_s},
                                                   {u"process"_s, padding}})));
    QCOMPARE(f->sink.replies.size(), 1);
    const QJsonObject reply = json(f->sink.replies[0]);
    // The cut keeps the beginning, so the path still starts with the drive and folders. Each
    // member is cut by itself; the short ones and the ip stay whole.
    QCOMPARE(reply.value(u"path"_s).toString(), longPath.left(Protocol::EchoedChars));
    QCOMPARE(reply.value(u"game"_s).toString().size(), Protocol::EchoedChars);
    QCOMPARE(reply.value(u"param"_s).toString(), u"short"_s);
    QCOMPARE(reply.value(u"process"_s).toString().size(), Protocol::EchoedChars);
    QCOMPARE(reply.value(u"ip"_s).toString(), u"10.0.0.2"_s);
}

void TestRequestHandler::newHoldersAreBoundedAMinute()
{
    f->writeSettings("[security]\nnew_holders_per_minute=2\n");
    // There are three accounts for a limit of two, so the third PC is turned away by the limit and
    // not for lack of an account.
    for (int n = 1; n <= 3; ++n)
        f->accounts.addAccount(u"Steam"_s, u"user%1"_s.arg(n), u"pw"_s, n);
    StderrCapture log;
    QCOMPARE(ask(SteamPath, u"Steam"_s, u"10.0.0.2"_s).value(u"command"_s), u"ack_loginid"_s);
    QCOMPARE(ask(SteamPath, u"Steam"_s, u"10.0.0.3"_s).value(u"command"_s), u"ack_loginid"_s);
    // The third new address within the minute gets nothing, whatever it asks for.
    QCOMPARE(ask(SteamPath, u"Steam"_s, u"10.0.0.4"_s).value(u"command"_s), u"none_loginid"_s);
    QCOMPARE(ask(DiabloPath, QString(), u"10.0.0.5"_s).value(u"command"_s), u"none_cdkey"_s);
    // The refused request left the third account without a holder.
    QCOMPARE(f->accounts.Get_UseLoginId_Ip(u"Steam"_s, u"user3"_s, u"3"_s), QString());
    // A known address passes: it was given something before.
    QCOMPARE(ask(SteamPath, u"Steam"_s, u"10.0.0.2"_s).value(u"command"_s), u"ack_loginid"_s);
    const QStringList refusals = log.lines().filter(u"new_holders_per_minute"_s);
    // Two requests were refused, but only the first one is logged, so a flood of new addresses
    // does not fill the log.
    QCOMPARE(refusals.size(), 1);
    QVERIFY(refusals[0].contains(u"10.0.0.4"_s));
}

QTEST_GUILESS_MAIN(TestRequestHandler)
#include "tst_requesthandler.moc"
