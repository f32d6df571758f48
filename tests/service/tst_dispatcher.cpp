/*
 * Checks the path of a client message from MessageIntake or straight from the test into
 * ReceiveQueue, through a pass of Dispatcher to RequestHandler, and back through ReplyHold to the
 * collecting sink. Appending to the queue wakes a started dispatcher, whose ticks run in the event
 * loop; tests therefore queue all their messages first and then wait with QTRY_COMPARE, or call
 * the timer method for one immediate pass. init() builds fresh objects on a temporary store for
 * every test and data row, and cleanup() takes them down in reverse order.
 */
#include "ManualTickSource.h"
#include "ServiceFixture.h"
#include "StderrCapture.h"
#include "common/FileLock.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "service/Dispatcher.h"
#include "service/MessageIntake.h"
#include "service/ReceiveQueue.h"
#include "service/SenderLog.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

// The waiting messages in arrival order, by command; a failing message costs only itself.
class TestDispatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // These tests read the steps of the handling, which the debug level writes.
    void initTestCase() { setLogLevel(LogLevel::Debug); }
    void init();
    void cleanup();

    void oneTickDrainsTheQueueInOrder();
    void ticksOnlyWhileMessagesWait();
    void waitingUdpRequestIsDiscardedOnceItsPcSpokeMulticast();
    void repliesGoBackTheWayTheirRequestCame();
    void handlingOfASenderOverItsShareOfTheLogIsSilent();
    void routesByCommand_data();
    void routesByCommand();
    void failureCostsOnlyThatMessage();
    void storeFailureIsLogged();
    void repliesLeaveOnceTheirChangeIsOnDisk();
    void failureInAPassCostsOnlyThatMessage();
    void storeThatCannotBeUsedIsWaitedForWithoutBlocking();
    void fileThatCannotBeReadIsAnsweredNone_data();
    void fileThatCannotBeReadIsAnsweredNone();

private:
    // Declared before the queue, intake and dispatcher, which work on its parts, so that it is
    // destroyed after them.
    std::unique_ptr<ServiceFixture> f;
    // A fixed address in place of the machine's real ones, so the result does not depend on where
    // the test runs. The clients in the messages have other addresses.
    OwnAddresses m_own{[] {
        return QList<QHostAddress>{QHostAddress(u"10.77.0.1"_s)};
    }};
    std::unique_ptr<ReceiveQueue> m_queue;
    std::unique_ptr<MessageIntake> m_intake;
    std::unique_ptr<Dispatcher> m_dispatcher;
};

namespace {

const QString Query = uR"({"command":"query_cdkey","ip":"10.77.0.2","path":"Diablo II.exe"})"_s;

QString queryFrom(const QString &ip)
{
    return uR"({"command":"query_cdkey","ip":"%1","path":"Diablo II.exe"})"_s.arg(ip);
}

} // namespace

void TestDispatcher::init()
{
    // Settings are written before any key is handed out: writeSettings keeps random_key=0, so B1
    // and E1 go first, then B2 and E2. Two keys a pool are enough for two clients. The security
    // section lets the first client ask for the key list, which a routing row needs.
    f = std::make_unique<ServiceFixture>();
    f->writeSettings("[security]\nkey_list_clients=10.77.0.2\n");
    f->cdKeys.addKeys(u"Diablo2"_s, {u"B1"_s, u"B2"_s});
    f->cdKeys.addKeys(u"Diablo2_Exp"_s, {u"E1"_s, u"E2"_s});
    m_queue = std::make_unique<ReceiveQueue>();
    m_intake = std::make_unique<MessageIntake>(*m_queue, f->clock, m_own, f->settings, f->log);
    m_dispatcher =
        std::make_unique<Dispatcher>(*m_queue, *m_intake, f->handler, f->replies, f->log);
    // Started on an empty queue, the dispatcher stays inactive until a message is appended.
    m_dispatcher->start();
}

void TestDispatcher::cleanup()
{
    // The dispatcher was given references to the intake, the queue and parts of the fixture, so it
    // goes first and the fixture last.
    m_dispatcher.reset();
    m_intake.reset();
    m_queue.reset();
    f.reset();
}

void TestDispatcher::oneTickDrainsTheQueueInOrder()
{
    // No event loop runs between these checks, so it is append() itself that makes the dispatcher
    // active, not a tick.
    QVERIFY(!m_dispatcher->isActive());
    m_queue->append(received(Query, ServiceStatus::Endpoint::WebSocket));
    QVERIFY(m_dispatcher->isActive());
    m_queue->append(received(queryFrom(u"10.77.0.3"_s), ServiceStatus::Endpoint::WebSocket));
    StderrCapture log;
    // As many ticks as the time budget asks for; each follows at once.
    QTRY_COMPARE(f->sink.replies.size(), 2);
    QVERIFY(f->sink.replies[0].contains(u"10.77.0.2"_s));
    QVERIFY(f->sink.replies[1].contains(u"10.77.0.3"_s));
    QCOMPARE(m_queue->count(), size_t(0));
    // The capture began after both messages were queued but before the event loop ran, so the
    // first line is that of the first request, with its transport and full text.
    QCOMPARE(log.lines().first(), u"TavroCdkey : websocket, "_s + Query);
    // Nothing waits: no tick is due until the next message.
    QVERIFY(!m_dispatcher->isActive());
}

void TestDispatcher::ticksOnlyWhileMessagesWait()
{
    QVERIFY(!m_dispatcher->isActive());
    // While stopped, a new message must not wake the dispatcher; start() then has to notice what
    // is already waiting, or the message would lie there until the next one came.
    m_dispatcher->stop();
    m_queue->append(received(Query, ServiceStatus::Endpoint::Multicast));
    QVERIFY(!m_dispatcher->isActive());
    m_dispatcher->start();
    QVERIFY(m_dispatcher->isActive());
    QTRY_COMPARE(f->sink.replies.size(), 1);
    QVERIFY(!m_dispatcher->isActive());
}

void TestDispatcher::waitingUdpRequestIsDiscardedOnceItsPcSpokeMulticast()
{
    // All three reads happen before the event loop runs, so both UDP requests are still waiting
    // when the multicast "alive" arrives. It makes the first client's UDP request obsolete, and
    // one reply is left, to the second client.
    m_intake->IdUDPServerUDPRead(Query.toUtf8(), u"10.77.0.2"_s);
    m_intake->IdUDPServerUDPRead(queryFrom(u"10.77.0.3"_s).toUtf8(), u"10.77.0.3"_s);
    m_intake->IdIPMCastClientIPMCastRead(R"({"command":"alive","ip":"10.77.0.2"})", u"10.77.0.2"_s);
    QTRY_COMPARE(m_queue->count(), size_t(0));
    QCOMPARE(f->sink.replies.size(), 1);
    QVERIFY(f->sink.replies[0].contains(u"10.77.0.3"_s));
}

void TestDispatcher::repliesGoBackTheWayTheirRequestCame()
{
    using Endpoint = ServiceStatus::Endpoint;
    // An "alive" over WebSocket between them moves no other request's reply.
    m_queue->append(received(queryFrom(u"10.77.0.3"_s), Endpoint::Udp));
    m_queue->append(received(uR"({"command":"alive","ip":"10.77.0.2"})"_s, Endpoint::WebSocket));
    m_queue->append(received(queryFrom(u"10.77.0.4"_s), Endpoint::Multicast));
    m_queue->append(received(Query, Endpoint::WebSocket));
    // Four messages but three replies: "alive" is not answered. Each reply must carry the
    // transport of its own request, not that of the message handled last.
    QTRY_COMPARE(f->sink.ways.size(), 3);
    QCOMPARE(f->sink.ways,
             (QList<Endpoint>{Endpoint::Udp, Endpoint::Multicast, Endpoint::WebSocket}));
}

void TestDispatcher::handlingOfASenderOverItsShareOfTheLogIsSilent()
{
    // Uses up the first client's share of log lines. The share is counted on the fixture's manual
    // clock, which nothing here moves on, so it is not renewed while the test runs.
    for (int line = 0; line < SenderLog::LinesPerSecond; ++line)
        QVERIFY(f->log.allow(u"10.77.0.2"_s));
    StderrCapture log;
    m_queue->append(received(Query, ServiceStatus::Endpoint::Multicast));
    m_queue->append(received(queryFrom(u"10.77.0.3"_s), ServiceStatus::Endpoint::Multicast));
    QTRY_COMPARE(f->sink.replies.size(), 2);
    const QStringList lines = log.lines();
    QVERIFY(lines.filter(u"10.77.0.2"_s).isEmpty());
    // The store's lines are the other PC's alone: one hand-out's worth.
    QVERIFY(!lines.filter(u"10.77.0.3"_s).isEmpty());
    // Both clients are served, and each hand-out takes a key from this pool. A count of 1 shows
    // that the silence reaches the store's own lines and ends when the next client's turn comes.
    QCOMPARE(lines.filter(u"Get_Cdkey, Diablo2_Exp,"_s).size(), 1);
}

void TestDispatcher::routesByCommand_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("replyCommand"); // empty: no reply
    QTest::newRow("query") << Query << u"ack_cdkey"_s;
    QTest::newRow("key list") << uR"({"command":"query_cdkey_list","ip":"10.77.0.2"})"_s
                              << u"query_cdkey_list"_s;
    QTest::newRow("chat") << uR"({"command":"chat","ip":"10.77.0.2"})"_s << QString();
    QTest::newRow("chat to server")
        << uR"({"command":"chat_toserver","ip":"10.77.0.2"})"_s << QString();
    // A message without a command is still accepted as a client message; it is handled without a
    // reply and without stopping the pass.
    QTest::newRow("no command") << uR"({"ip":"10.77.0.2"})"_s << QString();
}

void TestDispatcher::routesByCommand()
{
    QFETCH(QString, message);
    QFETCH(QString, replyCommand);
    m_queue->append(received(message, ServiceStatus::Endpoint::Multicast));
    // Called directly because the rows without a reply have nothing to wait for: a wait for an
    // empty list would succeed before the message was handled.
    m_dispatcher->Timer_RecvDataTimer();
    if (replyCommand.isEmpty()) {
        QVERIFY(f->sink.replies.isEmpty());
        return;
    }
    QCOMPARE(f->sink.replies.size(), 1);
    QVERIFY2(f->sink.replies[0].contains(u"\"command\":\"%1\""_s.arg(replyCommand)),
             qPrintable(f->sink.replies[0]));
}

void TestDispatcher::failureCostsOnlyThatMessage()
{
    // The sink now throws before it records anything, so the query fails after its keys are handed
    // out, at the moment its reply is sent.
    f->sink.failing = true;
    m_queue->append(received(Query, ServiceStatus::Endpoint::WebSocket));
    m_queue->append(received(uR"({"command":"clear_cdkey","ip":"10.77.0.2"})"_s,
                             ServiceStatus::Endpoint::WebSocket));
    StderrCapture log;
    QTRY_COMPARE(m_queue->count(), size_t(0));
    QVERIFY(!log.lines().join(u'\n').contains(u"ProcessExcept"_s));
    // One line names the request and the error.
    const QStringList failures = log.lines().filter(u"Timer_RecvDataTimer : "_s);
    // Compared with the whole list, so a second failure line, for example from the release that
    // follows, would fail the test too.
    QCOMPARE(failures,
             QStringList{u"TavroCdkey : Timer_RecvDataTimer : query_cdkey from 10.77.0.2 failed: "
                         "send failed"_s});
    // The release after it was handled all the same.
    QVERIFY(!m_dispatcher->isActive());
    // The query took B1 before its reply failed. The key is free again because the release queued
    // behind it was carried out.
    QVERIFY(f->cdKeys.Get_UseCdkey_Ip(u"B1"_s).isEmpty());
}

void TestDispatcher::storeFailureIsLogged()
{
    // A List.ini that may not be written: the hand-out fails as a whole and says so.
    QVERIFY(QFile::setPermissions(f->listPath(), QFile::ReadOwner));
    m_queue->append(received(Query, ServiceStatus::Endpoint::Multicast));
    StderrCapture log;
    m_dispatcher->Timer_RecvDataTimer();
    QVERIFY(f->sink.replies.isEmpty());
    const QStringList failures = log.lines().filter(u"Timer_RecvDataTimer : "_s);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].startsWith(u"TavroCdkey : Timer_RecvDataTimer : query_cdkey from "
                                    "10.77.0.2 failed: Cannot write "_s
                                    + f->listPath()),
             qPrintable(failures[0]));
    // After the failed write neither key may count as held, or the service would withhold keys
    // that the file shows as free.
    QVERIFY(f->cdKeys.Get_UseCdkey_Ip(u"B1"_s).isEmpty());
    QVERIFY(f->cdKeys.Get_UseCdkey_Ip(u"B2"_s).isEmpty());
}

void TestDispatcher::repliesLeaveOnceTheirChangeIsOnDisk()
{
    // Whatever a reply announces is in the file by the time it leaves.
    QStringList onDisk;
    // The hook runs inside answer(), before the reply is recorded, and reads the bytes of List.ini
    // afresh. Asking the store instead could show a change that is in memory but not yet written.
    f->sink.whenSent = [&](const QString &reply) {
        const QJsonObject answer = QJsonDocument::fromJson(reply.toUtf8()).object();
        const QString ip = answer[u"ip"_s].toString();
        const IniDocument disk = IniDocument::fromBytes(f->listBytes());
        // The file names a used key in its encoded form and gives the holder's IP as the value, so
        // the clear key from the reply is encoded before it is looked up.
        const auto heldBy = [&](const char16_t *member) {
            return disk.value(u"UseCdkey"_s, f->stored(answer[member].toString()));
        };
        if (heldBy(u"orgkey") == ip && heldBy(u"expkey") == ip)
            onDisk.append(ip);
    };
    m_queue->append(received(queryFrom(u"10.77.0.2"_s), ServiceStatus::Endpoint::Multicast));
    m_queue->append(received(queryFrom(u"10.77.0.3"_s), ServiceStatus::Endpoint::Multicast));
    QTRY_COMPARE(f->sink.replies.size(), 2);
    // An IP is added when both keys of its reply are on disk under it, so a reply that left too
    // early would be missing from this list.
    QCOMPARE(onDisk, (QStringList{u"10.77.0.2"_s, u"10.77.0.3"_s}));
}

void TestDispatcher::failureInAPassCostsOnlyThatMessage()
{
    // An IP that cannot be stored fails its hand-out in the middle of the pass.
    const QString broken =
        uR"({"command":"query_cdkey","ip":"10.77.0.9 ","path":"Diablo II.exe"})"_s;
    // The bad request, with a blank at the end of its IP, stands between two good ones, so the
    // test covers both the change made before the failure and the one made after it.
    m_queue->append(received(queryFrom(u"10.77.0.2"_s), ServiceStatus::Endpoint::Multicast));
    m_queue->append(received(broken, ServiceStatus::Endpoint::Multicast));
    m_queue->append(received(queryFrom(u"10.77.0.3"_s), ServiceStatus::Endpoint::Multicast));
    StderrCapture log;
    QTRY_COMPARE(m_queue->count(), size_t(0));
    // Waited for apart from the queue, since an empty queue does not by itself mean that the held
    // replies have left.
    QTRY_COMPARE(f->sink.replies.size(), 2);
    QVERIFY(f->sink.replies[0].contains(u"10.77.0.2"_s));
    QVERIFY(f->sink.replies[1].contains(u"10.77.0.3"_s));
    QCOMPARE(log.lines().filter(u" failed: "_s).size(), 1);
    QVERIFY(log.lines().filter(u" failed: "_s).first().contains(u"query_cdkey from 10.77.0.9"_s));
    // B2 goes to the third request: the failed one in the middle must give back what it had
    // picked, or that client would find no key.
    QCOMPARE(f->cdKeys.Get_UseCdkey_Ip(u"B1"_s), u"10.77.0.2"_s);
    QCOMPARE(f->cdKeys.Get_UseCdkey_Ip(u"B2"_s), u"10.77.0.3"_s);
}

void TestDispatcher::storeThatCannotBeUsedIsWaitedForWithoutBlocking()
{
    // Its lock held by another program; a file that cannot be read is answered at once.
    StderrCapture log;
    // Kept in a unique_ptr so that the lock can be released in the middle of the test.
    auto other = std::make_unique<FileLock>(f->listPath(), IniFile::LockTimeout);
    m_queue->append(received(queryFrom(u"10.77.0.2"_s), ServiceStatus::Endpoint::Multicast));
    m_queue->append(received(queryFrom(u"10.77.0.3"_s), ServiceStatus::Endpoint::Multicast));

    // The event loop runs on meanwhile; the dispatcher looks again now and then, not at once.
    QTest::qWait(1000);
    // An upper bound for one second of waiting. A dispatcher that ticked again at once, as it does
    // for waiting messages otherwise, would make far more passes and keep the processor busy.
    QVERIFY2(m_dispatcher->passes() <= 12, qPrintable(QString::number(m_dispatcher->passes())));
    QVERIFY(f->sink.replies.isEmpty());
    // Both requests stay queued, neither failed nor refused, so they can be served once the lock
    // is gone.
    QCOMPARE(m_queue->count(), std::size_t(2));
    // One line for the whole wait, not one a pass or request; it is matched by one line when the
    // store answers again.
    const QStringList started = log.lines().filter(u"the store cannot be used"_s);
    QCOMPARE(started.size(), 1);
    QVERIFY2(started[0].contains(u"has held"_s), qPrintable(started[0]));

    other.reset();
    QTRY_COMPARE(f->sink.replies.size(), 2);
    for (const QString &ip : {u"10.77.0.2"_s, u"10.77.0.3"_s}) {
        // The replies must come in the order the requests arrived, so the IP decides which of them
        // to read.
        const qsizetype i = ip == u"10.77.0.2" ? 0 : 1;
        const QJsonObject reply = QJsonDocument::fromJson(f->sink.replies[i].toUtf8()).object();
        QCOMPARE(reply[u"ip"_s].toString(), ip);
        QCOMPARE(reply[u"command"_s].toString(), u"ack_cdkey"_s);
    }
    QCOMPARE(log.lines().filter(u"the store answers again after"_s).size(), 1);
}

void TestDispatcher::fileThatCannotBeReadIsAnsweredNone_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("List.ini") << u"List.ini"_s;
    // It holds the store key: List.ini cannot be read right without it.
    QTest::newRow("cdset.ini") << u"cdset.ini"_s;
}

void TestDispatcher::fileThatCannotBeReadIsAnsweredNone()
{
    QFETCH(QString, file);
    {
        // The file is unreadable until the end of this block; the last query of the test needs it
        // readable again.
        const UnreadableFile unreadable(f->dir.filePath(file));
        StderrCapture log;
        m_intake->IdUDPServerUDPRead(Query.toUtf8(), u"10.77.0.2"_s);
        m_intake->IdUDPServerUDPRead(queryFrom(u"10.77.0.3"_s).toUtf8(), u"10.77.0.3"_s);
        QTRY_COMPARE(f->sink.replies.size(), 2);
        for (const QString &reply : std::as_const(f->sink.replies))
            QVERIFY2(reply.contains(u"\"command\":\"none_cdkey\""_s), qPrintable(reply));
        // No line a request: the file's state is told where it is watched.
        QCOMPARE(log.lines().filter(u"failed"_s), QStringList());
    }
    // With two keys a pool, this client can get one only if the two refused requests took none, so
    // "ack_cdkey" also shows that a refusal changes nothing in the store.
    m_intake->IdUDPServerUDPRead(queryFrom(u"10.77.0.4"_s).toUtf8(), u"10.77.0.4"_s);
    QTRY_COMPARE(f->sink.replies.size(), 3);
    QVERIFY2(f->sink.replies[2].contains(u"\"command\":\"ack_cdkey\""_s),
             qPrintable(f->sink.replies[2]));
}

QTEST_GUILESS_MAIN(TestDispatcher)
#include "tst_dispatcher.moc"
