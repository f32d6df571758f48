/*
 * Feeds hand-made messages to the three receive handlers of MessageIntake and checks what reaches
 * the queue, what is counted as dropped and which lines appear on stderr. Each test starts from a
 * fresh queue, clock, settings, sender log and intake built by init(). Steps written as short
 * strings go through send(), which sets the manual clock and then calls the handler of the named
 * transport. Time stands still between such steps, so limits such as one query a second are
 * checked to the millisecond. Many checks compare whole log lines, so rewording a log text means
 * changing it here too.
 */
#include "ManualTickSource.h"
#include "StderrCapture.h"
#include "TestFiles.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "service/MessageIntake.h"
#include "service/Protocol.h"
#include "service/ReceiveQueue.h"
#include "service/SenderLog.h"
#include "store/Settings.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// What the receive handlers let through to the queue, and what they log.
class TestIntake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // These tests read the steps of the handling, which the debug level writes.
    void initTestCase() { setLogLevel(LogLevel::Debug); }
    // Qt Test runs init() and cleanup() around every test function and, where there is a table,
    // around every row of it, so no row sees the queue, limits or counters of another.
    void init();
    void cleanup();

    // Qt Test pairs the slots by name: the one ending in _data fills a table, and the one without
    // the suffix runs once per row and reads it with QFETCH.
    void ownTrafficIsDropped_data();
    void ownTrafficIsDropped();
    void recordsCarryTransportAndSender();
    void udpOfAPcThatSpokeMulticastIsIgnored();
    void onlyAClientsMulticastMessageEndsItsUdp_data();
    void onlyAClientsMulticastMessageEndsItsUdp();
    void senderMustBeWhoTheMessageSays();
    void textThatIsNotJsonIsLoggedAndDropped();
    void repeatedQueries_data();
    void repeatedQueries();
    void keyListAtMostOnceASecond();
    void receivedSecretsAreMasked_data();
    void receivedSecretsAreMasked();
    void fullQueueDropsWithLogLine();
    void oneSenderFillsOnlyItsShareOfTheQueue();
    void acceptedMessageLogLines();
    void droppedWebSocketMessagesAreCountedByWhy_data();
    void droppedWebSocketMessagesAreCountedByWhy();
    void foreignNetworksAreDroppedUnparsed_data();
    void foreignNetworksAreDroppedUnparsed();
    void receiveLinesOfOneSenderAreBounded();
    void linesOfManySendersAreBoundedInAll();
    void longTextIsCutInTheLog();

private:
    // Step: "transport sender command tick"; transport m (multicast), u (UDP) or w (WebSocket).
    void send(const QString &step);
    void writeSettings(const QByteArray &text);

    static constexpr const char *Own = "10.77.0.1";
    // A second interface and loopback: traffic from any of them is the server's own.
    OwnAddresses m_own{[] {
        return QList<QHostAddress>{QHostAddress(u"127.0.0.1"_s),
                                   QHostAddress(QString::fromLatin1(Own)),
                                   QHostAddress(u"192.168.50.1"_s)};
    }};
    // This and the pointers after it are declared in the order init() fills them: the intake is
    // constructed from the queue, clock, settings and sender log, and the sender log from the
    // clock.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<Settings> m_settings; // no file: the defaults
    std::unique_ptr<ReceiveQueue> m_queue;
    std::unique_ptr<ManualTickSource> m_clock;
    std::unique_ptr<SenderLog> m_log;
    std::unique_ptr<MessageIntake> m_intake;
};

namespace {

// Builds the smallest message a client would send. The ip inside is a parameter of its own, so a
// test can make it differ from the sender's address or leave it empty.
QByteArray message(const QString &command, const QString &ip)
{
    return u"{\"command\":\"%1\",\"ip\":\"%2\",\"path\":\"Diablo II.exe\"}"_s.arg(command, ip)
        .toUtf8();
}

// Empties the queue and returns the transport tags in the order the records came out. Some tests
// check the tags; others call it just to make room for the next step.
QStringList drain(ReceiveQueue &queue)
{
    QStringList tags;
    while (const auto record = queue.takeFirst())
        tags.append(record->typeTag());
    return tags;
}

} // namespace

void TestIntake::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_settings = std::make_unique<Settings>(m_folder->filePath(u"cdset.ini"_s));
    // Room for four records only, so that fullQueueDropsWithLogLine() can fill it with four
    // messages. Tests that queue more have to drain in between.
    m_queue = std::make_unique<ReceiveQueue>(4);
    // A start well above zero. Tests that call a handler directly stay at this tick until they
    // move the clock themselves.
    m_clock = std::make_unique<ManualTickSource>(50000);
    m_log = std::make_unique<SenderLog>(*m_clock);
    m_intake = std::make_unique<MessageIntake>(*m_queue, *m_clock, m_own, *m_settings, *m_log);
}

void TestIntake::cleanup()
{
    // Reverse order of init(), so that no object outlives the ones it was constructed with.
    m_intake.reset();
    m_log.reset();
    m_clock.reset();
    m_queue.reset();
    m_settings.reset();
    m_folder.reset();
}

void TestIntake::send(const QString &step)
{
    const QStringList p = step.split(u' ');
    // Base 0 lets a step give the tick in decimal or, with 0x, in hexadecimal, which the wrap
    // tests use. The clock is set before the handler runs, and may also go back, as from 50000 to
    // 0.
    m_clock->set(p[3].toUInt(nullptr, 0));
    // The sender's address also goes into the message, so a step always passes the check that both
    // agree. Tests of a mismatch call the handlers directly.
    const QByteArray text = message(p[2], p[1]);
    if (p[0] == u"m")
        m_intake->IdIPMCastClientIPMCastRead(text, p[1]);
    else if (p[0] == u"u")
        m_intake->IdUDPServerUDPRead(text, p[1]);
    else
        m_intake->WebSocketServerTextReceived(QString::fromUtf8(text), p[1]);
}

// Writes the file whose path m_settings was given in init(), so the settings object already exists
// when the file appears.
void TestIntake::writeSettings(const QByteArray &text)
{
    writeFile(m_folder->filePath(u"cdset.ini"_s), text);
}

void TestIntake::ownTrafficIsDropped_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("line");
    // The first address in each line is the sender, the second the server's own. The UDP line
    // spells the handler with a 1 in it, unlike the other UDP lines tested here; the comparison is
    // exact.
    QTest::newRow("multicast") << u"m"_s << u"10.77.0.1"_s
                               << u"IdIPMCastClientIPMCastRead In: 10.77.0.1, 10.77.0.1 Exit"_s;
    QTest::newRow("UDP")
        << u"u"_s << u"10.77.0.1"_s
        << u"IdUDPServer1UDPRead In: 10.77.0.1, 10.77.0.1, [Exit] MultiCast Enable False"_s;
    QTest::newRow("WebSocket") << u"w"_s << u"10.77.0.1"_s
                               << u"WebSocketServerTextReceived In: 10.77.0.1, 10.77.0.1 Exit"_s;
    QTest::newRow("multicast from the second interface")
        << u"m"_s << u"192.168.50.1"_s
        << u"IdIPMCastClientIPMCastRead In: 192.168.50.1, 10.77.0.1 Exit"_s;
    QTest::newRow("UDP broadcast from the second interface")
        << u"u"_s << u"192.168.50.1"_s
        << u"IdUDPServer1UDPRead In: 192.168.50.1, 10.77.0.1, [Exit] MultiCast Enable False"_s;
    QTest::newRow("WebSocket from loopback")
        << u"w"_s << u"127.0.0.1"_s
        << u"WebSocketServerTextReceived In: 127.0.0.1, 10.77.0.1 Exit"_s;
}

void TestIntake::ownTrafficIsDropped()
{
    QFETCH(QString, transport);
    QFETCH(QString, sender);
    QFETCH(QString, line);
    StderrCapture log;
    send(transport + u' ' + sender + u" alive 0");
    // Exactly one line: the message text must not be logged for own traffic. An own multicast
    // message must not put the server on the list of multicast PCs either, which the last check
    // covers.
    QCOMPARE(log.lines(), QStringList{u"TavroCdkey : "_s + line});
    QCOMPARE(m_queue->count(), size_t(0));
    QVERIFY(m_intake->multicastPcs().isEmpty());
}

void TestIntake::recordsCarryTransportAndSender()
{
    // Three senders and three transports, taken out in order of arrival. The expected tags show
    // that UDP is recorded as "broadcast".
    send(u"w 10.77.0.2 alive 0"_s);
    send(u"u 10.77.0.3 alive 0"_s);
    send(u"m 10.77.0.4 alive 0"_s);
    QStringList records;
    while (const auto record = m_queue->takeFirst())
        records.append(record->typeTag() + u' ' + record->ip);
    QCOMPARE(records, (QStringList{u"websocket 10.77.0.2"_s, u"broadcast 10.77.0.3"_s,
                                   u"multicast 10.77.0.4"_s}));
}

void TestIntake::udpOfAPcThatSpokeMulticastIsIgnored()
{
    StderrCapture log;
    send(u"m 10.77.0.3 alive 0"_s);
    send(u"m 10.77.0.3 alive 100"_s);
    // Two multicast messages were sent but one line is expected: the switch is announced when a PC
    // is first heard on multicast, not on each message.
    QCOMPARE(log.lines().filter(u"speaks multicast"_s),
             QStringList{u"TavroCdkey : IdIPMCastClientIPMCastRead : 10.77.0.3 speaks multicast; "
                         "its UDP datagrams are ignored from now on"_s});
    QVERIFY(m_intake->multiCastEnable(u"10.77.0.3"_s));
    QVERIFY(!m_intake->multiCastEnable(u"10.77.0.2"_s));
    drain(*m_queue);
    // A second capture sees only what is written from here on, so the lines of the multicast
    // messages above do not count. The ignored datagram leaves no line at all, just a count under
    // UdpAfterMulticast.
    StderrCapture udpLog;
    send(u"u 10.77.0.3 alive 200"_s);
    QVERIFY(udpLog.lines().isEmpty());
    QCOMPARE(m_intake->dropped().count(DroppedMessages::Reason::UdpAfterMulticast), quint64(1));
    send(u"u 10.77.0.2 alive 300"_s);
    QCOMPARE(drain(*m_queue), QStringList{u"broadcast"_s});
    QCOMPARE(m_intake->multicastPcs(), QStringList{u"10.77.0.3"_s});
}

void TestIntake::onlyAClientsMulticastMessageEndsItsUdp_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("ends");
    // A PC loses its UDP only through a multicast message that is a JSON object and carries the
    // sender's own address. Otherwise a stray datagram would silence a PC that can be heard over
    // UDP alone.
    QTest::newRow("one garbage byte") << QByteArray("\x01") << false;
    QTest::newRow("not an object") << QByteArray("[1,2]") << false;
    QTest::newRow("another host's address in it") << message(u"alive"_s, u"10.77.0.9"_s) << false;
    QTest::newRow("no address in it") << message(u"alive"_s, QString()) << false;
    QTest::newRow("a client's message") << message(u"alive"_s, u"10.77.0.3"_s) << true;
    QTest::newRow("a client's repeated query") << message(u"query_cdkey"_s, u"10.77.0.3"_s) << true;
}

void TestIntake::onlyAClientsMulticastMessageEndsItsUdp()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, ends);
    m_intake->IdIPMCastClientIPMCastRead(datagram, u"10.77.0.3"_s);
    QCOMPARE(m_intake->multiCastEnable(u"10.77.0.3"_s), ends);
    // Removes what the multicast message may have queued, so the count below is that of the UDP
    // message alone: 0 if the PC's UDP has ended, 1 if not.
    drain(*m_queue);
    send(u"u 10.77.0.3 alive 5000"_s);
    QCOMPARE(m_queue->count(), size_t(ends ? 0 : 1));
}

void TestIntake::senderMustBeWhoTheMessageSays()
{
    StderrCapture log;
    // One message names another host, the other none at all; both are dropped. The line shows the
    // sender first and then the address from the message, so an empty address leaves two blanks
    // before "Exit".
    m_intake->IdUDPServerUDPRead(message(u"clear_cdkey"_s, u"10.77.0.9"_s), u"10.77.0.2"_s);
    m_intake->IdIPMCastClientIPMCastRead(message(u"clear_cdkey"_s, QString()), u"10.77.0.2"_s);
    QCOMPARE(m_queue->count(), size_t(0));
    const QStringList lines = log.lines();
    QVERIFY(lines.contains(u"TavroCdkey : IdUDPServerUDPRead Sender: 10.77.0.2, 10.77.0.9 Exit"_s));
    QVERIFY(lines.contains(u"TavroCdkey : IdIPMCastClientIPMCastRead Sender: 10.77.0.2,  Exit"_s));
}

void TestIntake::textThatIsNotJsonIsLoggedAndDropped()
{
    StderrCapture log;
    m_intake->WebSocketServerTextReceived(u"hello"_s, u"10.77.0.2"_s);
    QCOMPARE(m_queue->count(), size_t(0));
    // The address and the text are logged before parsing, so the text that failed is in the log
    // ahead of the reason.
    QCOMPARE(
        log.lines(),
        (QStringList{
            u"TavroCdkey : WebSocketServerTextReceived : 10.77.0.2, 10.77.0.1"_s,
            u"TavroCdkey : WebSocketServerTextReceived : hello"_s,
            u"TavroCdkey : WebSocketServerTextReceived : the message is not a JSON object"_s}));
}

void TestIntake::repeatedQueries_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("queued");

    // Each step has one entry in "queued", telling whether it must add a record. The limit under
    // test is one second between queries of the same sender.
    QTest::newRow("same query 500 ms later is a repeat")
        << QStringList{u"m 10.0.0.5 query_cdkey 10000"_s, u"m 10.0.0.5 query_cdkey 10500"_s}
        << QList<bool>{true, false};
    // A dropped repeat restarts the second. The query at 11000 is a full second after the accepted
    // one at 10000, but only 500 ms after the dropped one at 10500, so it is dropped too.
    QTest::newRow("a repeat every 500 ms keeps the window shut")
        << QStringList{u"m 10.0.0.5 query_cdkey 10000"_s, u"m 10.0.0.5 query_cdkey 10500"_s,
                       u"m 10.0.0.5 query_cdkey 11000"_s, u"m 10.0.0.5 query_cdkey 11500"_s}
        << QList<bool>{true, false, false, false};
    QTest::newRow("exactly one second later is no repeat")
        << QStringList{u"m 10.0.0.5 query_cdkey 10000"_s, u"m 10.0.0.5 query_cdkey 11000"_s}
        << QList<bool>{true, true};
    QTest::newRow("each sender has a window of its own")
        << QStringList{u"m 10.0.0.5 query_cdkey 10000"_s, u"m 10.0.0.6 query_cdkey 10100"_s,
                       u"m 10.0.0.5 query_cdkey 10200"_s, u"m 10.0.0.6 query_cdkey 10300"_s,
                       u"m 10.0.0.6 query_cdkey 11300"_s}
        << QList<bool>{true, true, false, false, true};
    // Besides the transport, the command differs as well: query_loginid 300 ms after query_cdkey
    // is still a repeat.
    QTest::newRow("the window is shared by the transports")
        << QStringList{u"m 10.0.0.5 query_cdkey 10000"_s, u"w 10.0.0.5 query_loginid 10300"_s}
        << QList<bool>{true, false};
    QTest::newRow("alive and clear are never repeats")
        << QStringList{u"m 10.0.0.5 query_cdkey 10000"_s, u"m 10.0.0.5 alive 10100"_s,
                       u"m 10.0.0.5 alive 10200"_s, u"m 10.0.0.5 clear_cdkey 10300"_s}
        << QList<bool>{true, true, true, true};
    // The 32-bit tick counter starts again at zero, so elapsed time has to be an unsigned
    // difference. From 0xFFFFFF00 to the wrap are 256 ms, plus 0x1F4 = 500 gives 756 ms, under a
    // second.
    QTest::newRow("across the wrap of the counter: repeat")
        << QStringList{u"m 10.0.0.5 query_cdkey 0xFFFFFF00"_s,
                       u"m 10.0.0.5 query_cdkey 0x000001F4"_s}
        << QList<bool>{true, false};
    // 256 ms up to the wrap plus 0x400 = 1024 ms gives 1280 ms, so the second has passed.
    QTest::newRow("across the wrap of the counter: no repeat")
        << QStringList{u"m 10.0.0.5 query_cdkey 0xFFFFFF00"_s,
                       u"m 10.0.0.5 query_cdkey 0x00000400"_s}
        << QList<bool>{true, true};
}

void TestIntake::repeatedQueries()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, queued);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const size_t before = m_queue->count();
        send(steps[i]);
        QCOMPARE(m_queue->count() > before, queued[i]);
        // Without this, a row with more than four accepted steps would meet a full queue, and the
        // drop would look like a repeat.
        drain(*m_queue);
    }
}

void TestIntake::keyListAtMostOnceASecond()
{
    // Per client, on every transport; the dropped ones do not move the window.
    const QStringList steps = {
        u"m 10.0.0.5 query_cdkey_list 10000"_s, u"w 10.0.0.6 query_cdkey_list 10100"_s,
        u"w 10.0.0.5 query_cdkey_list 10500"_s, u"m 10.0.0.5 query_cdkey_list 10999"_s,
        u"m 10.0.0.5 query_cdkey_list 11000"_s, u"m 10.0.0.6 query_cdkey_list 11000"_s};
    const QList<bool> queued = {true, true, false, false, true, false};
    StderrCapture log;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const size_t before = m_queue->count();
        send(steps[i]);
        QCOMPARE(m_queue->count() > before, queued[i]);
    }
    QVERIFY(log.lines().contains(
        u"TavroCdkey : WebSocketServerTextReceived Exit: 10.0.0.5, key list within a second"_s));
}

void TestIntake::receivedSecretsAreMasked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    // Only the values of the secret fields turn into stars; the rest of the text, with its blanks,
    // must come through unchanged.
    QTest::newRow("a second server's key pair")
        << uR"({"command":"ack_cdkey","orgkey":"ABCD-EFGH","expkey":"IJKL","ip":"10.0.0.5"})"_s
        << uR"({"command":"ack_cdkey","orgkey":"***","expkey":"***","ip":"10.0.0.5"})"_s;
    // The value holds an escaped quote and an escaped backslash. Masking that stopped at the first
    // quote would leave the end of the password in the log.
    QTest::newRow("an account, with escapes and blanks")
        << uR"({"command":"ack_loginid","id":"cafe","pass" : "p\"w\\d","ip":"10.0.0.5"})"_s
        << uR"({"command":"ack_loginid","id":"cafe","pass" : "***","ip":"10.0.0.5"})"_s;
    QTest::newRow("the key list")
        << uR"({"command":"query_cdkey_list","ip":"10.0.0.5","info":"{\"Diablo2\":{}}"})"_s
        << uR"({"command":"query_cdkey_list","ip":"10.0.0.5","info":"***"})"_s;
    // A number has no quotes to mark its end, and is replaced by stars in quotes like a string.
    QTest::newRow("a number") << uR"({"pass":123456,"ip":"10.0.0.5"})"_s
                              << uR"({"pass":"***","ip":"10.0.0.5"})"_s;
    // This text is not valid JSON, so masking cannot depend on a successful parse. The open value
    // is masked to the end of the text and gets a closing quote.
    QTest::newRow("cut short") << uR"({"ip":"10.0.0.5","pass":"secr)"_s
                               << uR"({"ip":"10.0.0.5","pass":"***")"_s;
    QTest::newRow("nothing secret") << uR"({"command":"alive","ip":"10.0.0.5"})"_s
                                    << uR"({"command":"alive","ip":"10.0.0.5"})"_s;
}

void TestIntake::receivedSecretsAreMasked()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    StderrCapture log;
    m_intake->WebSocketServerTextReceived(text, u"10.0.0.5"_s);
    m_intake->IdIPMCastClientIPMCastRead(text.toUtf8(), u"10.0.0.5"_s);
    // One line from each handler. In the key list row the second request arrives at the same tick
    // as the first, and its text must be logged all the same.
    QCOMPARE(log.lines().filter(logged).size(), 2);
    // Every row is checked against the secrets of all rows, so a new row with another secret needs
    // its fragment added here. The third one is the password's start with its backslash, as it
    // stands in the raw text.
    for (const QString &secret :
         {u"ABCD"_s, u"IJKL"_s, u"p\\\"w"_s, u"Diablo2"_s, u"123456"_s, u"secr"_s})
        QVERIFY2(log.lines().filter(secret).isEmpty(), qPrintable(secret));
}

void TestIntake::fullQueueDropsWithLogLine()
{
    // "alive" is exempt from the repeat limit, so four at the same tick are all queued and fill
    // the four places. The capture starts afterwards and sees the fifth alone.
    for (int i = 0; i < 4; ++i)
        send(u"u 10.77.0.2 alive 0"_s);
    StderrCapture log;
    send(u"u 10.77.0.2 alive 0"_s);
    QCOMPARE(m_queue->count(), size_t(4));
    QVERIFY(log.lines().contains(u"TavroCdkey : IdUDPServerUDPRead Queue full: 10.77.0.2 Exit"_s));
}

void TestIntake::oneSenderFillsOnlyItsShareOfTheQueue()
{
    using Endpoint = ServiceStatus::Endpoint;
    // Builds a record without going through the intake, so no repeat or sender checks interfere.
    // The result of read() is dereferenced unchecked, which needs a text that parses.
    const auto from = [](Endpoint transport, const QString &ip) {
        return *TRecvData::read(transport, u"{\"ip\":\"%1\"}"_s.arg(ip));
    };
    // A queue of the default size instead of the four places of m_queue, as it has to hold one
    // sender's full share and a record of another PC.
    ReceiveQueue queue;
    for (std::size_t i = 0; i < ReceiveQueue::MaxPerSender; ++i)
        QVERIFY(queue.append(from(Endpoint::Udp, u"10.77.0.2"_s)));
    // The share is counted per address over all transports: UDP records have used it up, so a
    // multicast one is refused too.
    QVERIFY(!queue.append(from(Endpoint::Multicast, u"10.77.0.2"_s)));
    QVERIFY(queue.append(from(Endpoint::Udp, u"10.77.0.3"_s)));
    // A record handled makes room; one put back takes its place again.
    std::optional<TRecvData> first = queue.takeFirst();
    QVERIFY(first);
    QVERIFY(queue.append(from(Endpoint::Udp, u"10.77.0.2"_s)));
    std::vector<TRecvData> back;
    back.push_back(std::move(*queue.takeFirst()));
    queue.putBack(std::move(back));
    QVERIFY(!queue.append(from(Endpoint::Udp, u"10.77.0.2"_s)));
    QCOMPARE(queue.count(), ReceiveQueue::MaxPerSender + 1);
}

void TestIntake::acceptedMessageLogLines()
{
    StderrCapture log;
    send(u"m 10.77.0.2 query_cdkey 60000"_s);
    send(u"u 10.77.0.2 alive 60100"_s); // ignored: the PC spoke multicast
    const QString text = QString::fromUtf8(message(u"query_cdkey"_s, u"10.77.0.2"_s));
    // Comparing the whole list also proves that the UDP message at 60100 wrote nothing.
    QCOMPARE(log.lines(),
             (QStringList{u"TavroCdkey : IdIPMCastClientIPMCastRead : 10.77.0.2, 10.77.0.1"_s,
                          u"TavroCdkey : IdIPMCastClientIPMCastRead : "_s + text,
                          u"TavroCdkey : IdIPMCastClientIPMCastRead : 10.77.0.2 speaks multicast; "
                          "its UDP datagrams are ignored from now on"_s}));
    const auto record = m_queue->takeFirst();
    QVERIFY(record);
    QCOMPARE(record->typeTag(), u"multicast"_s);
    QCOMPARE(record->Datas, text);

    StderrCapture repeatLog;
    send(u"w 10.77.0.2 query_cdkey 60400"_s);
    // The last number is the time since the previous query: 60400 - 60000 = 400 ms. The earlier
    // query came by multicast, this one by WebSocket.
    QVERIFY(repeatLog.lines().contains(
        u"TavroCdkey : WebSocketServerTextReceived Exit: 10.77.0.2, 10.77.0.2, 400"_s));
}

void TestIntake::droppedWebSocketMessagesAreCountedByWhy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dropped"); // the reason it is counted under; empty: queued
    QTest::newRow("junk") << u"x"_s << u"malformed"_s;
    QTest::newRow("not an object") << u"[1,2]"_s << u"malformed"_s;
    QTest::newRow("another host's address in it")
        << QString::fromUtf8(message(u"alive"_s, u"10.77.0.9"_s)) << u"wrong_sender"_s;
    QTest::newRow("no address in it")
        << QString::fromUtf8(message(u"alive"_s, QString())) << u"wrong_sender"_s;
    QTest::newRow("a client's message")
        << QString::fromUtf8(message(u"alive"_s, u"10.77.0.3"_s)) << QString();
}

void TestIntake::droppedWebSocketMessagesAreCountedByWhy()
{
    QFETCH(QString, text);
    QFETCH(QString, dropped);
    m_intake->WebSocketServerTextReceived(text, u"10.77.0.3"_s);
    QCOMPARE(m_queue->count(), size_t(dropped.isEmpty() ? 1 : 0));
    // Goes through every reason, not just the expected one, so a message counted under two reasons
    // fails. For a queued message the name is empty, matches no reason, and all counts must be 0.
    for (std::size_t i = 0; i < DroppedMessages::ReasonCount; ++i) {
        const auto reason = DroppedMessages::Reason(i);
        QCOMPARE(m_intake->dropped().count(reason),
                 quint64(DroppedMessages::name(reason) == dropped ? 1 : 0));
    }
}

void TestIntake::foreignNetworksAreDroppedUnparsed_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("taken");
    QTest::newRow("multicast, in a range") << u"m"_s << u"10.77.0.6"_s << true;
    QTest::newRow("UDP, the single address") << u"u"_s << u"192.168.9.9"_s << true;
    QTest::newRow("WebSocket, in a range") << u"w"_s << u"10.77.0.2"_s << true;
    QTest::newRow("multicast, outside") << u"m"_s << u"10.77.0.9"_s << false;
    QTest::newRow("UDP, outside") << u"u"_s << u"192.168.9.10"_s << false;
    QTest::newRow("WebSocket, outside") << u"w"_s << u"10.78.0.2"_s << false;
}

void TestIntake::foreignNetworksAreDroppedUnparsed()
{
    QFETCH(QString, transport);
    QFETCH(QString, sender);
    QFETCH(bool, taken);
    // The intake was built before this file existed, so the setting has to take effect on messages
    // that arrive later.
    writeSettings("[security]\nclient_networks=10.77.0.0/29, 192.168.9.9\n");
    StderrCapture log;
    send(transport + u' ' + sender + u" query_cdkey 0");
    QCOMPARE(m_queue->count(), size_t(taken ? 1 : 0));
    QCOMPARE(m_intake->dropped().count(DroppedMessages::Reason::ForeignNetwork),
             quint64(taken ? 0 : 1));
    // Nothing from outside reaches the parser or ends a PC's UDP.
    QCOMPARE(m_intake->multiCastEnable(sender), taken && transport == u"m");
    const QStringList lines = log.lines();
    if (taken) {
        QVERIFY(lines.filter(u"client_networks"_s).isEmpty());
    } else {
        // The single line names the sender but neither the handler nor the text, since the message
        // is dropped before its content is looked at.
        QCOMPARE(lines,
                 QStringList{u"TavroCdkey : Exit: %1 is outside client_networks"_s.arg(sender)});
    }
}

void TestIntake::receiveLinesOfOneSenderAreBounded()
{
    constexpr int Frames = 100;
    constexpr int LinesPerFrame = 3; // accepted, its text, its error
    StderrCapture log;
    for (int frame = 0; frame < Frames; ++frame)
        m_intake->WebSocketServerTextReceived(u"x"_s, u"10.77.0.2"_s);
    send(u"u 10.77.0.3 alive 50000"_s);
    QStringList lines = log.lines();
    QCOMPARE(lines.size(), SenderLog::LinesPerSecond + 2);
    QVERIFY(lines.last().contains(u"alive"_s)); // another PC's lines still reach the log
    // Lines left out of the log do not affect the counters: all 100 frames are counted.
    QCOMPARE(m_intake->dropped().count(DroppedMessages::Reason::Malformed), quint64(Frames));

    m_log->logLeftOutLines();
    m_log->logLeftOutLines(); // nothing new left out: nothing more said
    lines = log.lines().mid(SenderLog::LinesPerSecond + 2);
    // 100 frames of 3 lines make 300; 20 were written, so 280 are reported. The 20 appears as a
    // plain number here and in the text, and must follow SenderLog::LinesPerSecond if that
    // changes.
    QCOMPARE(lines, QStringList{u"TavroCdkey : Receive log : %1 lines about 10.77.0.2 left out, "
                                "more than 20 a second"_s.arg(Frames * LinesPerFrame - 20)});

    // At 999 ms the budget is still spent, so the total stays at 20 + 2 and the one summary line.
    // One millisecond later the second is over and a frame gets its three lines again. Writing the
    // summary does not itself renew the budget.
    m_clock->advance(999);
    m_intake->WebSocketServerTextReceived(u"x"_s, u"10.77.0.2"_s);
    QCOMPARE(log.lines().size(), SenderLog::LinesPerSecond + 3);
    m_clock->advance(1);
    m_intake->WebSocketServerTextReceived(u"x"_s, u"10.77.0.2"_s);
    QCOMPARE(log.lines().size(), SenderLog::LinesPerSecond + 3 + LinesPerFrame);
}

void TestIntake::linesOfManySendersAreBoundedInAll()
{
    constexpr int LinesPerFrame = 3; // accepted, its text, its error
    constexpr int Senders = 400;     // made-up addresses, one frame each
    StderrCapture log;
    // Splitting n at 250 keeps both parts valid as address bytes: n = 399 gives 10.1.1.149. With
    // three lines each, every sender stays far below its own budget, so only the limit over all
    // senders can cut in.
    for (int n = 0; n < Senders; ++n)
        m_intake->WebSocketServerTextReceived(u"x"_s, u"10.1.%1.%2"_s.arg(n / 250).arg(n % 250));
    QCOMPARE(log.lines().size(), SenderLog::LinesPerWindow);
    // Fifteen PCs over their own budget: ten are named, the rest counted together.
    for (int n = 0; n < 15; ++n) {
        // Ten frames make 30 lines per PC, 10 above its own budget of 20. The total is spent
        // already, so the first 20 are left out as well, but are booked under the overall limit
        // and not under the PC.
        for (int frame = 0; frame < 10; ++frame)
            m_intake->WebSocketServerTextReceived(u"x"_s, u"10.2.0.%1"_s.arg(n));
    }
    StderrCapture summary;
    m_log->logLeftOutLines();
    const QStringList lines = summary.lines();
    // Ten named senders, one line for the remaining five (5 x 10 = 50 lines) and one for the
    // overall limit.
    QCOMPARE(lines.size(), SenderLog::SummarySenders + 2);
    QCOMPARE(lines.filter(u"lines about 10.2.0."_s).size(), SenderLog::SummarySenders);
    QCOMPARE(lines.filter(u"more senders left out"_s),
             QStringList{u"TavroCdkey : Receive log : 50 lines about 5 more senders left out"_s});
    // 400 x 3 - 1000 = 200 lines of the first senders, plus 15 x 20 = 300 that were within a PC's
    // own budget but over the total, make 500.
    QCOMPARE(lines.last(), u"TavroCdkey : Receive log : %1 lines left out in all, more than 1000 "
                           "in 5 s"_s.arg(Senders * LinesPerFrame - SenderLog::LinesPerWindow
                                          + 15 * (SenderLog::LinesPerSecond)));
}

void TestIntake::longTextIsCutInTheLog()
{
    const QString padding(8000, u'x');
    StderrCapture log;
    m_intake->WebSocketServerTextReceived(
        uR"({"command":"alive","ip":"10.77.0.2","param":")"_s + padding + u"\"}", u"10.77.0.2"_s);
    const QStringList text = log.lines().filter(u"\"command\""_s);
    QCOMPARE(text.size(), 1);
    // 47 is the length of the JSON around the padding: 45 characters before it and 2 after.
    // Changing the command, address or field name above changes this number.
    QVERIFY(text[0].endsWith(u"... (%1 more characters)"_s.arg(8000 + 47 - Protocol::LoggedChars)));
    QCOMPARE(m_queue->count(), size_t(1)); // the message itself is whole
}

// Needs no GUI application, so the test also runs without a display. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIntake)
#include "tst_intake.moc"
