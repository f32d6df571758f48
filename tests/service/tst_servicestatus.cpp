/*
 * Checks what ServiceStatus reports about endpoints, requests and clients, feeding it in three
 * ways. Endpoint and request notes are made by direct calls, endpoint changes also come from an
 * EndpointKeeper that opens, retries and closes, and requests also arrive through the dispatcher's
 * requestHandled signal. The one-minute count is tested by setting the fixture's tick clock by
 * hand, while the keeper tests wait for real, short delays. Fixture and status are built anew for
 * every test and data row.
 */
#include "ManualTickSource.h"
#include "ServiceFixture.h"
#include "StderrCapture.h"
#include "common/Errors.h"
#include "common/HostInfo.h"
#include "service/Dispatcher.h"
#include "service/EndpointKeeper.h"
#include "service/MessageIntake.h"
#include "service/ReceiveQueue.h"
#include "service/ServiceStatus.h"
#include "service/WebSocketEndpoint.h"

#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Endpoint = ServiceStatus::Endpoint;

// What the console's status bar reads: the endpoints, why one does not listen and how it is kept
// trying, the requests of the last minute as the clock moves, the last request and the clients
// alive, noted through the dispatcher as the service does.
class TestServiceStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void endpointsStartNotListening();
    void endpointNotes_data();
    void endpointNotes();
    void endpointKeptOpen_data();
    void endpointKeptOpen();
    void endpointThatCannotBeRefittedIsOpenedAgain();
    void requestsInLastMinute_data();
    void requestsInLastMinute();
    void requestsThroughTheDispatcher_data();
    void requestsThroughTheDispatcher();

private:
    // Declared and built before the status, which is constructed from its liveness and clock;
    // cleanup() releases them in reverse.
    std::unique_ptr<ServiceFixture> f;
    std::unique_ptr<ServiceStatus> m_status;
};

void TestServiceStatus::init()
{
    f = std::make_unique<ServiceFixture>();
    m_status = std::make_unique<ServiceStatus>(f->liveness, f->clock);
}

void TestServiceStatus::cleanup()
{
    m_status.reset();
    f.reset();
}

void TestServiceStatus::endpointsStartNotListening()
{
    const QList<ServiceStatus::EndpointState> endpoints = m_status->endpoints();
    QCOMPARE(endpoints.size(), 3);
    // The order is part of what is checked, because the other tests pick an endpoint by index: 0
    // is multicast, 1 UDP, 2 the websocket. Multicast and websocket can share the number 1241, as
    // one uses UDP and the other TCP.
    const QList<std::pair<Endpoint, quint16>> expected{
        {Endpoint::Multicast, 1241}, {Endpoint::Udp, 1242}, {Endpoint::WebSocket, 1241}};
    for (qsizetype i = 0; i < endpoints.size(); ++i) {
        QCOMPARE(endpoints[i].endpoint, expected[i].first);
        QCOMPARE(endpoints[i].port, expected[i].second);
        QVERIFY(!endpoints[i].listening);
        QVERIFY(endpoints[i].error.isEmpty());
    }
}

void TestServiceStatus::endpointNotes_data()
{
    QTest::addColumn<QStringList>("notes"); // "listening", "failed" or "stopped", in turn
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("error");

    const QString error = u"The UDP server cannot bind UDP port 1242: in use"_s;
    QTest::newRow("listening") << QStringList{u"listening"_s} << true << QString();
    QTest::newRow("failed") << QStringList{u"failed"_s} << false << error;
    // Listening must clear the error of the earlier failure.
    QTest::newRow("failed, then listening")
        << QStringList{u"failed"_s, u"listening"_s} << true << QString();
    QTest::newRow("listening, then stopped")
        << QStringList{u"listening"_s, u"stopped"_s} << false << QString();
    // A stop clears the error too: an endpoint closed on purpose has nothing to report.
    QTest::newRow("failed, then stopped")
        << QStringList{u"failed"_s, u"stopped"_s} << false << QString();
}

void TestServiceStatus::endpointNotes()
{
    QFETCH(QStringList, notes);
    QFETCH(bool, listening);
    QFETCH(QString, error);
    for (const QString &note : std::as_const(notes)) {
        // Any word other than the first two counts as "stopped", so a new kind of note needs its
        // own branch here.
        if (note == u"listening")
            m_status->noteListening(Endpoint::Udp);
        else if (note == u"failed")
            m_status->noteFailed(Endpoint::Udp, error);
        else
            m_status->noteStopped(Endpoint::Udp);
    }
    // All notes went to UDP, which is index 1.
    const QList<ServiceStatus::EndpointState> endpoints = m_status->endpoints();
    QCOMPARE(endpoints[1].listening, listening);
    QCOMPARE(endpoints[1].error, error);
    // The others are left as they were.
    for (const ServiceStatus::EndpointState &other : {endpoints[0], endpoints[2]}) {
        QVERIFY(!other.listening);
        QVERIFY(other.error.isEmpty());
    }
}

void TestServiceStatus::endpointKeptOpen_data()
{
    QTest::addColumn<bool>("taken"); // the port is taken when the keeper starts
    // How the keeper finds the port free again: at its next try, or at once when the interfaces
    // change while the next try is an hour away.
    QTest::addColumn<bool>("byInterfaceChange");

    QTest::newRow("free port") << false << false;
    QTest::newRow("taken, then free at a later try") << true << false;
    QTest::newRow("taken, then free at a change of the interfaces") << true << true;
}

void TestServiceStatus::endpointKeptOpen()
{
    QFETCH(bool, taken);
    QFETCH(bool, byInterfaceChange);
    // Port 0 lets the system pick a free port. Its number is then used for the websocket, so the
    // test does not depend on a fixed port being free.
    auto occupant = std::make_unique<QTcpServer>();
    QVERIFY(occupant->listen(QHostAddress::LocalHost, 0));
    const quint16 port = occupant->serverPort();
    // Closing the occupant gives the port back before the keeper first tries it.
    if (!taken)
        occupant.reset();

    ReceiveQueue queue;
    const OwnAddresses own{[] {
        return QList<QHostAddress>{QHostAddress(u"10.77.0.1"_s)};
    }};
    MessageIntake intake(queue, f->clock, own, f->settings, f->log);
    WebSocketEndpoint webSocket(intake, f->settings);
    // With delays of an hour no retry falls due during the test, so a recovery can come from
    // interfacesChanged() alone. The short delays let several retries pass within the time
    // QTRY_VERIFY waits.
    const Backoff backoff = byInterfaceChange
                                ? Backoff{std::chrono::hours(1), std::chrono::hours(1)}
                                : Backoff{10ms, 40ms};
    // Begins before the keeper starts, since the first failure is logged during start().
    StderrCapture log;
    // The callables open the endpoint, refit it after a change of the interfaces, and close it, in
    // that order. The websocket is given no refit.
    EndpointKeeper keeper(Endpoint::WebSocket, *m_status,
                          {[&] { webSocket.start(QHostAddress::LocalHost, port); },
                           {},
                           [&] {
                               webSocket.stop();
                           }},
                          backoff);
    // Asks the status afresh at each call, so that the QTRY macros see it change.
    const auto state = [this] {
        return m_status->endpoints()[2];
    };

    keeper.start();
    // No event loop runs in between: start() makes its first try at once and notes the result
    // before it returns.
    QCOMPARE(state().listening, !taken);
    if (taken) {
        QVERIFY2(state().error.contains(u"cannot listen on TCP port %1"_s.arg(port)),
                 qPrintable(state().error));
        // Four failures need the first try and at least three retries, all while the occupant
        // still holds the port.
        if (!byInterfaceChange)
            QTRY_VERIFY(state().failures >= 4); // tried again, and again
        // From here on the port is free, and the next try must succeed.
        occupant.reset();
        if (byInterfaceChange)
            keeper.interfacesChanged();
        QTRY_VERIFY(state().listening);
        QVERIFY(state().error.isEmpty());
    }
    // The count of failures outlives the recovery: it is still above zero while the endpoint
    // listens. With a free port it stays at zero.
    QCOMPARE(state().failures > 0, taken);

    // The first failure and the recovery, not every try.
    const QStringList lines = log.lines();
    // Two lines even after four or more failed tries; a port that was free from the start leaves
    // none.
    QCOMPARE(lines.size(), taken ? 2 : 0);
    if (taken) {
        QVERIFY2(lines[0].contains(u"cannot listen on TCP port"_s), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(u"The websocket endpoint listens again after"_s),
                 qPrintable(lines[1]));
    }

    // Stopping counts as no failure, so the error stays empty.
    keeper.stop();
    QVERIFY(!state().listening);
    QVERIFY(state().error.isEmpty());
}

void TestServiceStatus::endpointThatCannotBeRefittedIsOpenedAgain()
{
    // Counts the calls that open the endpoint, which tells a refit that worked from a closing and
    // reopening.
    int openings = 0;
    bool refitFails = true;
    // No socket is involved: opening succeeds each time, and the refit throws as long as
    // refitFails is set.
    EndpointKeeper keeper(Endpoint::Multicast, *m_status,
                          {[&] { ++openings; },
                           [&] {
                               if (refitFails)
                                   throw Error(u"cannot join the group again"_s);
                           },
                           [] {
                           }},
                          {10ms, 10ms});
    keeper.start();
    QCOMPARE(openings, 1);

    keeper.interfacesChanged();
    // The keeper catches the error of the refit and notes it before interfacesChanged() returns,
    // so this needs no waiting. The text thrown becomes the endpoint's error.
    QVERIFY(!m_status->endpoints()[0].listening);
    QCOMPARE(m_status->endpoints()[0].error, u"cannot join the group again"_s);
    // The reopening comes from the 10 ms retry, which needs the event loop that QTRY_COMPARE runs.
    QTRY_COMPARE(openings, 2);
    QVERIFY(m_status->endpoints()[0].listening);

    // A refit that works keeps the endpoint as it is: openings stays at 2 and it goes on
    // listening.
    refitFails = false;
    keeper.interfacesChanged();
    QCOMPARE(openings, 2);
    QVERIFY(m_status->endpoints()[0].listening);
}

void TestServiceStatus::requestsInLastMinute_data()
{
    // Offsets are kept apart from the counter's start, so that the same requests can be placed
    // anywhere in its range, also just before it wraps.
    QTest::addColumn<quint32>("start");         // the tick counter at offset 0
    QTest::addColumn<QList<int>>("requestsAt"); // ms after start
    QTest::addColumn<int>("readAt");            // ms after start
    QTest::addColumn<int>("expected");

    const quint32 start = 1000;
    QTest::newRow("none") << start << QList<int>{} << 0 << 0;
    QTest::newRow("one, just now") << start << QList<int>{0} << 0 << 1;
    QTest::newRow("a burst within one second") << start << QList<int>{0, 1, 500, 999} << 999 << 4;
    QTest::newRow("spread over the minute")
        << start << QList<int>{0, 20000, 40000, 59999} << 59999 << 4;
    // One millisecond later than the row above: the request at 0 is now 60 s old and drops out,
    // leaving 3 of 4.
    QTest::newRow("the oldest ages out")
        << start << QList<int>{0, 20000, 40000, 59999} << 60000 << 3;
    // This row and the next show that age goes by whole seconds. A request at 999 falls in second
    // 0 and is read in second 59, so it still counts. One at 0 read at 60000 is 60 seconds on and
    // is gone, so a request counts for 59 to 60 s depending on where in its second it fell.
    QTest::newRow("counted for at least 59 s") << start << QList<int>{999} << 59999 << 1;
    QTest::newRow("counted for at most 60 s") << start << QList<int>{0} << 60000 << 0;
    // The youngest request, at 2000, is exactly 60 s old at 62000.
    QTest::newRow("all aged out after a silent minute")
        << start << QList<int>{0, 1000, 2000} << 62000 << 0;
    // Seconds 0 and 300 are equal modulo 60. A count kept by second of the minute must therefore
    // start afresh at 300 and not add to the old one, which would give 2.
    QTest::newRow("a second used again after minutes of silence")
        << start << QList<int>{0, 1000, 300000} << 300000 << 1;

    QList<int> everySecond;
    for (int second = 0; second < 180; ++second)
        everySecond.append(second * 1000);
    // Read in second 179, so seconds 120 to 179 count: 60 of the 180 requests.
    QTest::newRow("every second of three minutes") << start << everySecond << 179500 << 60;

    // The counter wraps 5 s after the start.
    const quint32 nearWrap = 0xFFFFFFFFu - 5000;
    // The request at 5000 falls on the counter's last value, 0xFFFFFFFF; the one at 30000 comes
    // after the wrap, at tick 24999.
    const QList<int> acrossWrap{0, 2000, 5000, 30000};
    QTest::newRow("across the wrap of the tick counter") << nearWrap << acrossWrap << 30000 << 4;
    // At 62000 the requests at 0 and 2000 are 62 and 60 s old and gone; those at 5000 and 30000
    // are 57 and 32 s old and remain.
    QTest::newRow("aged out across the wrap") << nearWrap << acrossWrap << 62000 << 2;
}

void TestServiceStatus::requestsInLastMinute()
{
    QFETCH(quint32, start);
    QFETCH(QList<int>, requestsAt);
    QFETCH(int, readAt);
    QFETCH(int, expected);
    for (const int at : std::as_const(requestsAt)) {
        // Unsigned addition wraps at 32 bits, just as the tick counter does.
        f->clock.set(start + quint32(at));
        // The records carry nearly the same wall time, whatever their offset: the count must
        // follow the tick clock, not the time in the record.
        m_status->noteRequest(
            {QDateTime::currentDateTimeUtc(), u"10.77.0.2"_s, u"query_cdkey"_s, {}, {}});
    }
    f->clock.set(start + quint32(readAt));
    QCOMPARE(m_status->requestsInLastMinute(), expected);
}

void TestServiceStatus::requestsThroughTheDispatcher_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("ip"); // of the last request; empty: none
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("game");
    QTest::addColumn<int>("clientsAlive");

    const QString keyQuery =
        uR"({"command":"query_cdkey","ip":"10.77.0.2","path":"Diablo II.exe"})"_s;
    const QString aliveFrom2 = uR"({"command":"alive","ip":"10.77.0.2"})"_s;
    const QString aliveFrom3 = uR"({"command":"alive","ip":"10.77.0.3"})"_s;
    // An IP that cannot be stored fails its hand-out.
    const QString failing =
        uR"({"command":"query_cdkey","ip":"10.77.0.9 ","path":"Diablo II.exe"})"_s;

    QTest::newRow("nothing yet") << QStringList{} << 0 << QString() << QString() << QString() << 0;
    // The raw string keeps both backslashes, which JSON reads as one. This test adds no account,
    // yet the query counts as a request all the same.
    QTest::newRow("account query")
        << QStringList{uR"({"command":"query_loginid","ip":"10.77.0.2",)"
                       uR"("path":"C:\\Steam\\steam.exe","game":"Steam"})"_s}
        << 1 << u"10.77.0.2"_s << u"query_loginid"_s << u"Steam"_s << 0;
    // The message names no game, so the record has none either, although its path is that of a
    // game.
    QTest::newRow("key pair query")
        << QStringList{keyQuery} << 1 << u"10.77.0.2"_s << u"query_cdkey"_s << QString() << 0;
    QTest::newRow("key list")
        << QStringList{uR"({"command":"query_cdkey_list","ip":"10.77.0.3"})"_s} << 1
        << u"10.77.0.3"_s << u"query_cdkey_list"_s << QString() << 0;
    QTest::newRow("heartbeats are no requests")
        << QStringList{aliveFrom2, aliveFrom3} << 0 << QString() << QString() << QString() << 2;
    // The heartbeat leaves the last request as it was. One client is alive, not two, because a
    // query by itself does not mark its sender as alive.
    QTest::newRow("a heartbeat after a query")
        << QStringList{keyQuery, aliveFrom3} << 1 << u"10.77.0.2"_s << u"query_cdkey"_s << QString()
        << 1;
    QTest::newRow("chat is no request") << QStringList{uR"({"command":"chat","ip":"10.77.0.2"})"_s}
                                        << 0 << QString() << QString() << QString() << 0;
    QTest::newRow("text that does not parse")
        << QStringList{u"not a message"_s} << 0 << QString() << QString() << QString() << 0;
    // The pass fails and its messages are handled again one by one: the good one counts once.
    QTest::newRow("a failed request does not count")
        << QStringList{keyQuery, failing} << 1 << u"10.77.0.2"_s << u"query_cdkey"_s << QString()
        << 0;
}

void TestServiceStatus::requestsThroughTheDispatcher()
{
    QFETCH(QStringList, messages);
    QFETCH(int, requests);
    QFETCH(QString, ip);
    QFETCH(QString, command);
    QFETCH(QString, game);
    QFETCH(int, clientsAlive);

    // Enough keys for the good query in every row, so that a request fails through its address and
    // not through an empty pool.
    f->cdKeys.addKeys(u"Diablo2"_s, {u"B1"_s, u"B2"_s});
    f->cdKeys.addKeys(u"Diablo2_Exp"_s, {u"E1"_s, u"E2"_s});
    ReceiveQueue queue;
    const OwnAddresses own{[] {
        return QList<QHostAddress>{QHostAddress(u"10.77.0.1"_s)};
    }};
    MessageIntake intake(queue, f->clock, own, f->settings, f->log);
    Dispatcher dispatcher(queue, intake, f->handler, f->replies, f->log);
    // Connected before the start, or the first requests would go uncounted.
    connect(&dispatcher, &Dispatcher::requestHandled, m_status.get(), &ServiceStatus::noteRequest);

    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Text that is no message never becomes a record: the intake reads it once and drops it.
    for (const QString &text : std::as_const(messages)) {
        // read() gives no value for text that does not parse, so such text is not queued.
        if (std::optional<TRecvData> message =
                TRecvData::read(ServiceStatus::Endpoint::Multicast, text))
            queue.append(std::move(*message));
    }
    // Started after everything is queued, so that the messages wait together. The row with the
    // failed request relies on the good and the bad one sharing a pass.
    dispatcher.start();
    QTRY_COMPARE(queue.count(), std::size_t(0));
    const QDateTime after = QDateTime::currentDateTimeUtc();

    QCOMPARE(m_status->requestsInLastMinute(), requests);
    QCOMPARE(m_status->clientsAlive(), clientsAlive);
    const std::optional<ServiceStatus::Request> last = m_status->lastRequest();
    // An empty ip in the row stands for no last request; the fields below can be read just when
    // there is one.
    QCOMPARE(last.has_value(), !ip.isEmpty());
    if (!last)
        return;
    QCOMPARE(last->ip, ip);
    QCOMPARE(last->command, command);
    QCOMPARE(last->game, game);
    // Checked by itself, because the comparison of times below goes by the instant and would also
    // accept local time.
    QCOMPARE(last->time.timeSpec(), Qt::UTC);
    // The bounds are inclusive, since the clock reads in milliseconds and all three times may be
    // equal.
    QVERIFY(before <= last->time && last->time <= after);
}

QTEST_GUILESS_MAIN(TestServiceStatus)
#include "tst_servicestatus.moc"
