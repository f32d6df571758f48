/*
 * Runs a real KeyService with its Operations in a temporary folder and checks what a console gets
 * to see of it. Client requests go straight into the service's handler through ask(), while
 * attachedState() fetches one state over the status endpoint. Both sides meet in the folder's
 * files: init() writes cdset.ini and List.ini, and each ConsoleStore and AttachedService is built
 * on the same path. The order matters throughout: files are written before the objects that read
 * them are made, and spies are set before the call whose signal they count.
 */
#include "KeyListText.h"
#include "TestFiles.h"
#include "common/StoredText.h"
#include "link/AttachedService.h"
#include "link/ConsoleStore.h"
#include "link/LocalService.h"
#include "ops/Operations.h"
#include "ops/ReportLog.h"
#include "service/KeyService.h"
#include "service/Protocol.h"
#include "store/Store.h"
#include "update/GameCatalogue.h"
#include "update/UpdateFlow.h"

#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;

// What a console learns of the key service: from the service in its own process, and attached
// to one that runs in another, through its status endpoint on loopback; and the console's own
// store beside the service's on the same files. The service is never started: no port but the
// status endpoint's is opened.
class TestLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void localAndAttachedSeeTheSameState();
    void attachedSaysWhyItCannotSee_data();
    void attachedSaysWhyItCannotSee();
    void attachedTellsOfADryPoolOnce();
    void attachedReadsTheCatalogueWhenItChanges();
    void attachedReportsTheConsolesReleases();
    void consoleStoreSeesAnotherWritersCommit();
    void consoleStoreTakesItsOwnCommitsForItsOwn_data();
    void consoleStoreTakesItsOwnCommitsForItsOwn();

private:
    void ask(const QString &command, const QString &ip);
    // cdset.ini with the status endpoint where it listens and `token`.
    void pointAtEndpoint(const QString &address, const QString &token);
    ServiceState attachedState(AttachedService &link);

    // Declared in order of dependence: were cleanup() not to run, members would still be destroyed
    // in reverse, the operations before the service and the folder last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KeyService> m_service;
    std::unique_ptr<Operations> m_operations;
    QString m_address; // where the status endpoint listens
};

namespace {

// Requests with this path are served from the Diablo2 pool, whose tally the tests compare.
const QString DiabloPath = u"C:\\Games\\Diablo II\\Diablo II.exe"_s;
const QString Token = u"s3cret"_s;

} // namespace

void TestLink::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    pointAtEndpoint(u"127.0.0.1:0"_s, Token);
    // One base key and one expansion key make a single pair, so a second PC asking for Diablo II
    // finds the pool dry.
    writeFile(m_dir->filePath(u"List.ini"_s),
              withStoredTexts(DefaultStoreKey, u"[Diablo2]\n<base-1>=1\n"
                                               u"[Diablo2_Exp]\n<exp-1>=1\n"
                                               u"[Steam]\n<acc-1>_1=<pw-1>\n"_s)
                  .toUtf8());
    m_service = std::make_unique<KeyService>(m_dir->path());
    m_operations = std::make_unique<Operations>(*m_service, m_dir->path());
    m_operations->start();
    m_address = u"127.0.0.1:%1"_s.arg(m_operations->statusPort());
    pointAtEndpoint(m_address, Token);
}

// The operations were built on a reference to the service, so they must go first. The folder stays
// until the next init() replaces it.
void TestLink::cleanup()
{
    m_operations.reset();
    m_service.reset();
}

// Handles the request before returning, past the receive queue and the dispatcher, so nothing
// notes it as a request. The result of read() is dereferenced unchecked: the message must be one
// it accepts.
void TestLink::ask(const QString &command, const QString &ip)
{
    m_service->handler().Process_Cdkey(*TRecvData::read(
        ServiceStatus::Endpoint::Udp,
        Protocol::compactJson({{u"command"_s, command}, {u"ip"_s, ip}, {u"path"_s, DiabloPath}})));
}

// Replaces the whole file, so a setting added by a test would be lost. An empty address is how a
// test turns the endpoint off.
void TestLink::pointAtEndpoint(const QString &address, const QString &token)
{
    writeFile(
        m_dir->filePath(u"cdset.ini"_s),
        u"[setup]\nrandom_key=0\n[status]\naddress=%1\ntoken=%2\n"_s.arg(address, token).toUtf8());
}

// One round trip to the status endpoint. A failure does not end the test here: after five seconds
// it warns with the reason, if one came, and returns a default state, on which the caller's
// comparisons are left to fail.
ServiceState TestLink::attachedState(AttachedService &link)
{
    QSignalSpy arrived(&link, &ServiceLink::stateArrived);
    QSignalSpy unreachable(&link, &ServiceLink::stateUnreachable);
    link.requestState();
    if (!arrived.wait(5000))
        qWarning() << "unreachable:" << unreachable;
    return arrived.isEmpty() ? ServiceState() : arrived.first().first().value<ServiceState>();
}

void TestLink::localAndAttachedSeeTheSameState()
{
    // Hands out the only pair, so that the tallies compared below are not all zero.
    ask(u"query_cdkey"_s, u"10.0.0.2"_s);
    // As the dispatcher notes what it handled.
    m_service->status().noteRequest({QDateTime::currentDateTimeUtc(), u"10.0.0.2"_s,
                                     u"query_cdkey"_s, u"Diablo2"_s, u"Diablo2 ack"_s});
    UpdateFlow updates(m_dir->path(), QCoreApplication::applicationFilePath(),
                       m_service->settings(), u"test"_s);
    LocalService local(*m_service, *m_operations, updates);
    QSignalSpy localArrived(&local, &ServiceLink::stateArrived);
    local.requestState();
    QTRY_COMPARE(localArrived.size(), 1);
    const auto here = localArrived.first().first().value<ServiceState>();

    ConsoleStore store(m_dir->path());
    AttachedService attached(m_dir->path(), store.settings());
    const ServiceState there = attachedState(attached);
    const ServiceState full = m_operations->state();
    QCOMPARE(there.version, full.version);
    QVERIFY(here.pools.isEmpty()); // this process's console counts with its own store
    QCOMPARE(there.clientsAlive, here.clientsAlive);
    QCOMPARE(there.requestsInLastMinute, 1);
    QVERIFY(there.lastRequest);
    QCOMPARE(there.lastRequest->ip, u"10.0.0.2"_s);
    QCOMPARE(there.lastRequest->command, u"query_cdkey"_s);
    // Compared in whole seconds, so a difference in milliseconds between the two forms does not
    // count.
    QCOMPARE(there.lastRequest->time.toSecsSinceEpoch(), here.lastRequest->time.toSecsSinceEpoch());
    QCOMPARE(there.endpoints.size(), 3);
    for (qsizetype i = 0; i < there.endpoints.size(); ++i) {
        QCOMPARE(there.endpoints.at(i).endpoint, here.endpoints.at(i).endpoint);
        QCOMPARE(there.endpoints.at(i).port, here.endpoints.at(i).port);
        QCOMPARE(there.endpoints.at(i).listening, false);
    }
    // A failed QCOMPARE leaves the test, so the loop below indexes both lists within their bounds.
    QCOMPARE(there.pools.size(), full.pools.size());
    for (qsizetype i = 0; i < there.pools.size(); ++i) {
        QCOMPARE(there.pools.at(i).name, full.pools.at(i).name);
        QCOMPARE(there.pools.at(i).tally.held, full.pools.at(i).tally.held);
        QCOMPARE(there.pools.at(i).tally.free, full.pools.at(i).tally.free);
    }
}

void TestLink::attachedSaysWhyItCannotSee_data()
{
    QTest::addColumn<QString>("address"); // "endpoint": where it listens; "closed": a free port
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("why"); // a part of what the console is told
    QTest::newRow("wrong token") << u"endpoint"_s << u"guess"_s << u"authentication"_s;
    QTest::newRow("endpoint off") << QString() << Token << u"status endpoint is off"_s;
    QTest::newRow("nothing listens") << u"closed"_s << Token << u"refused"_s;
    QTest::newRow("malformed address") << u"localhost"_s << Token << u"not host:port"_s;
}

void TestLink::attachedSaysWhyItCannotSee()
{
    QFETCH(QString, address);
    QFETCH(QString, token);
    QFETCH(QString, why);
    if (address == u"endpoint") {
        address = m_address;
    } else if (address == u"closed") {
        // The probe finds a free port and, destroyed at the end of this block, closes it again
        // before the link connects. Still open, it would take the connection instead of refusing
        // it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        address = u"127.0.0.1:%1"_s.arg(probe.serverPort());
    }
    pointAtEndpoint(address, token);
    ConsoleStore store(m_dir->path());
    AttachedService link(m_dir->path(), store.settings());
    QSignalSpy arrived(&link, &ServiceLink::stateArrived);
    QSignalSpy unreachable(&link, &ServiceLink::stateUnreachable);
    link.requestState();
    QTRY_COMPARE(unreachable.size(), 1);
    // Matched as a part and in any case, so the wording around the reason is free to change.
    QVERIFY2(unreachable.first().first().toString().contains(why, Qt::CaseInsensitive),
             qPrintable(unreachable.first().first().toString()));
    QVERIFY(arrived.isEmpty());
}

void TestLink::attachedTellsOfADryPoolOnce()
{
    ConsoleStore store(m_dir->path());
    AttachedService link(m_dir->path(), store.settings());
    QSignalSpy notices(&link, &ServiceLink::poolExhausted);
    attachedState(link);
    QVERIFY(notices.isEmpty());

    // The first PC takes the pair and the next two are denied: two denials between two looks make
    // one notice, and a further look without a new denial makes none.
    ask(u"query_cdkey"_s, u"10.0.0.2"_s);
    ask(u"query_cdkey"_s, u"10.0.0.3"_s); // denied: the one pair is held
    ask(u"query_cdkey"_s, u"10.0.0.4"_s);
    attachedState(link);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0), (QVariantList{u"Diablo2"_s, 1, 1}));
    attachedState(link);
    QCOMPARE(notices.size(), 1);

    ask(u"clear_cdkey"_s, u"10.0.0.2"_s);
    attachedState(link);
    ask(u"query_cdkey"_s, u"10.0.0.3"_s);
    ask(u"query_cdkey"_s, u"10.0.0.4"_s);
    attachedState(link);
    QCOMPARE(notices.size(), 2);
}

void TestLink::attachedReadsTheCatalogueWhenItChanges()
{
    ConsoleStore store(m_dir->path());
    AttachedService link(m_dir->path(), store.settings());
    QSignalSpy lists(&link, &ServiceLink::gameListsChanged);
    attachedState(link);
    QVERIFY(lists.isEmpty()); // no catalogue yet

    // Written after a first look, so the link has already found the catalogue absent. The change
    // is told with the next state asked for, and once only.
    writeFile(gameCatalogueFile(m_dir->path()),
              R"({"list":[{"name":"Diablo II","cdkey":"true","exe":"Diablo II.exe"},)"
              R"({"name":"Steam","cdkey":"false"}]})");
    attachedState(link);
    QCOMPARE(lists.size(), 1);
    attachedState(link);
    QCOMPARE(lists.size(), 1);
}

void TestLink::attachedReportsTheConsolesReleases()
{
    {
        ConsoleStore store(m_dir->path());
        AttachedService link(m_dir->path(), store.settings());
        // The store only emits what it did; this connection is what carries it to the link and so
        // into the report.
        QObject::connect(&store, &ConsoleStore::usage, &link, &ServiceLink::noteUsage);
        store.cdKeys().Set_Cdkey(u"Diablo2"_s, u"base-1"_s, u"10.0.0.9"_s);
        // Called on the accounts, yet it also releases the Diablo2 key, which is all this PC
        // holds.
        store.accounts().releaseEverythingOf(u"10.0.0.9"_s, UsageEvent::Reason::OperatorReleasedPc);
    }
    // Read once the link and the store are gone. Only the last event is checked, as the hand-out
    // before it may be reported too.
    const QList<UsageEvent> events = readReport(m_dir->path(), 1, QDateTime::currentDateTime());
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.last().kind, UsageEvent::Kind::Release);
    QCOMPARE(events.last().reason, UsageEvent::Reason::OperatorReleasedPc);
    QCOMPARE(events.last().clientIp, u"10.0.0.9"_s);
}

void TestLink::consoleStoreSeesAnotherWritersCommit()
{
    ConsoleStore store(m_dir->path());
    // Read before the other commit, so the 1 below must come from a reload and not from a first
    // read.
    QCOMPARE(store.cdKeys().tally(u"Diablo2"_s).held, 0);
    QSignalSpy replaced(&store, &ConsoleStore::listReplaced);
    ask(u"query_cdkey"_s, u"10.0.0.2"_s); // the service's store commits the hand-out
    QVERIFY(replaced.wait(5000));
    QCOMPARE(store.cdKeys().tally(u"Diablo2"_s).held, 1);
}

using KeyEdit = std::function<void(CdKeys &keys)>;

void TestLink::consoleStoreTakesItsOwnCommitsForItsOwn_data()
{
    QTest::addColumn<KeyEdit>("edit");

    QTest::newRow("keys added") << KeyEdit(
        [](CdKeys &keys) { keys.addKeys(u"Diablo2"_s, {u"base-9"_s}); });
    QTest::newRow("a key switched off")
        << KeyEdit([](CdKeys &keys) { keys.setKeyEnabled(u"Diablo2"_s, u"base-1"_s, false); });
    QTest::newRow("a key deleted")
        << KeyEdit([](CdKeys &keys) { keys.deleteKeys(u"Diablo2"_s, {u"base-1"_s}); });
}

// The console refreshes once for its own edit: the store tells of it, and the folder's watch,
// which sees the same commit, does not take it for another writer's.
void TestLink::consoleStoreTakesItsOwnCommitsForItsOwn()
{
    QFETCH(KeyEdit, edit);
    ConsoleStore store(m_dir->path());
    // A second watch on the same folder, as a clock for the test: once it has fired, the system
    // has reported the commit. Without it, the check for no listReplaced could pass merely by
    // being too early.
    QFileSystemWatcher folder({m_dir->path()});
    QSignalSpy folderChanged(&folder, &QFileSystemWatcher::directoryChanged);
    QSignalSpy changed(&store.cdKeys(), &CdKeys::cdKeysChanged);
    QSignalSpy replaced(&store, &ConsoleStore::listReplaced);

    edit(store.cdKeys());
    QCOMPARE(changed.size(), 1);
    QTRY_VERIFY(!folderChanged.isEmpty());
    // The store's own watch may be served after this one, so what is still pending gets its turn
    // before the count.
    QCoreApplication::processEvents();
    QCOMPARE(replaced.size(), 0);

    // Another writer's commit is still news.
    Store(m_dir->path()).cdKeys().addKeys(u"WarCraft3"_s, {u"w3-1"_s});
    QVERIFY(replaced.wait(5000));
    // Another writer's commit arrives as listReplaced alone; cdKeysChanged stays at the one edit
    // made here.
    QCOMPARE(changed.size(), 1);
}

// Gives the tests a QCoreApplication, whose event loop the sockets and folder watches need,
// without asking for a display.
QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
