/*
 * Sends client messages as JSON text through the receive queue, the intake and the dispatcher, and
 * checks the lines this leaves on standard error. The dispatcher's requestHandled signal drives
 * RequestLog::write, so the log must be connected before the dispatcher starts. handle() queues
 * the messages, waits for the queue to run empty and returns the captured lines, which the tests
 * compare with the expected ones. Keys, accounts and settings come from a fixture that init()
 * builds anew.
 */
#include "ServiceFixture.h"
#include "StderrCapture.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "service/Dispatcher.h"
#include "service/MessageIntake.h"
#include "service/ReceiveQueue.h"
#include "service/RequestLog.h"

#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

// At the default level, each request handled leaves one line in the log, naming who asked, what,
// what became of it and how long it took; an "alive" leaves none, only its count a minute.
class TestRequestLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this pair around every test function and every data row, so a key handed out in
    // one row is free again in the next.
    void init();
    void cleanup();

    void oneLinePerRequest_data();
    void oneLinePerRequest();
    void aliveMessagesAreCountedAMinute();
    void requestLinesKeepToTheSendersShare();

private:
    // The log lines of handling `messages`, all from 10.77.0.2 by multicast.
    QStringList handle(const QStringList &messages);

    // Built first and released last, since the objects below are constructed from its parts.
    std::unique_ptr<ServiceFixture> f;
    // A fixed list keeps the test independent of the network interfaces of the machine it runs on.
    OwnAddresses m_own{[] {
        return QList<QHostAddress>{QHostAddress(u"10.77.0.1"_s)};
    }};
    std::unique_ptr<ReceiveQueue> m_queue;
    std::unique_ptr<MessageIntake> m_intake;
    std::unique_ptr<Dispatcher> m_dispatcher;
    std::unique_ptr<RequestLog> m_requestLog;
};

namespace {

const QString Pc = u"10.77.0.2"_s;

// The arguments go into the JSON text as they are, so a caller must escape them itself.
QString message(const QString &command, const QString &path = {}, const QString &game = {})
{
    return uR"({"command":"%1","ip":"10.77.0.2","path":"%2","game":"%3"})"_s.arg(command, path,
                                                                                 game);
}

const QString Diablo = message(u"query_cdkey"_s, u"Diablo II.exe"_s);
const QString Alive = message(u"alive"_s);
const QString Clear = message(u"clear_cdkey"_s);

} // namespace

void TestRequestLog::init()
{
    setLogLevel(LogLevel::Info);
    f = std::make_unique<ServiceFixture>();
    f->writeSettings("[security]\nkey_list_clients=10.77.0.9\n");
    // One key in each pool; both contain CLEAR-KEY, which oneLinePerRequest() searches for in the
    // log lines.
    f->cdKeys.addKeys(u"Diablo2"_s, {u"B1-CLEAR-KEY"_s});
    f->cdKeys.addKeys(u"Diablo2_Exp"_s, {u"E1-CLEAR-KEY"_s});
    // A single account, so that a second query finds none left.
    f->accounts.addAccount(u"Steam"_s, u"cafe01"_s, u"pw-secret"_s, 7);
    m_queue = std::make_unique<ReceiveQueue>();
    m_intake = std::make_unique<MessageIntake>(*m_queue, f->clock, m_own, f->settings, f->log);
    m_dispatcher =
        std::make_unique<Dispatcher>(*m_queue, *m_intake, f->handler, f->replies, f->log);
    m_requestLog = std::make_unique<RequestLog>(f->log, f->liveness);
    connect(m_dispatcher.get(), &Dispatcher::requestHandled, m_requestLog.get(),
            &RequestLog::write);
    // Started last, when the log is already connected, so that no handled request goes unlogged.
    m_dispatcher->start();
}

void TestRequestLog::cleanup()
{
    // The reverse order of init(): each object goes before those it was constructed from.
    m_requestLog.reset();
    m_dispatcher.reset();
    m_intake.reset();
    m_queue.reset();
    f.reset();
}

QStringList TestRequestLog::handle(const QStringList &messages)
{
    StderrCapture log;
    for (const QString &text : messages)
        m_queue->append(received(text, ServiceStatus::Endpoint::Multicast));
    // On failure QTRY_COMPARE leaves the enclosing function with a plain return, which a function
    // returning QStringList does not allow. The lambda gives it a void function to leave; handle()
    // then still returns the lines gathered so far.
    [&] {
        QTRY_COMPARE(m_queue->count(), size_t(0));
    }();
    return log.lines();
}

void TestRequestLog::oneLinePerRequest_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("lines"); // command and outcome of each, in order

    QTest::newRow("hand-out") << QStringList{Diablo} << QStringList{u"query_cdkey, Diablo2 ack"_s};
    // The pool's one key is already out, but to the same PC, so the answer is "held" and not
    // "none".
    QTest::newRow("the holder asks again")
        << QStringList{Diablo, Diablo}
        << QStringList{u"query_cdkey, Diablo2 ack"_s, u"query_cdkey, Diablo2 held"_s};
    QTest::newRow("release") << QStringList{Diablo, Clear, Clear}
                             << QStringList{u"query_cdkey, Diablo2 ack"_s,
                                            u"clear_cdkey, released"_s,
                                            u"clear_cdkey, nothing held"_s};
    // init() adds no keys for WarCraft3, hence "none".
    QTest::newRow("Warcraft III, no keys")
        << QStringList{message(u"query_cdkey"_s, u"Frozen Throne.exe"_s)}
        << QStringList{u"query_cdkey, WarCraft3 none"_s};
    // Unlike a key, an account is not given again to the PC that got it: the second query ends in
    // "none".
    QTest::newRow("account") << QStringList{message(u"query_loginid"_s, u"steam.exe"_s, u"Steam"_s),
                                            message(u"query_loginid"_s, u"steam.exe"_s, u"Steam"_s)}
                             << QStringList{u"query_loginid, Steam ack cafe01"_s,
                                            u"query_loginid, Steam none"_s};
    QTest::newRow("account of no pool")
        << QStringList{message(u"query_loginid"_s, u"x.exe"_s, u"Nowhere"_s)}
        << QStringList{u"query_loginid, not a pool"_s};
    QTest::newRow("key list to a PC not listed")
        << QStringList{message(u"query_cdkey_list"_s)}
        << QStringList{u"query_cdkey_list, list refused"_s};
    // The JSON escape becomes a line break inside the command. Were the command logged as sent,
    // the rest would look like a log line of its own, so the line says "other" instead.
    QTest::newRow("unknown command, in no words of the client")
        << QStringList{message(u"dance\\nTavroCdkey : forged"_s)}
        << QStringList{u"other, ignored"_s};
    QTest::newRow("alive: no line")
        << QStringList{Alive, Alive, Diablo, Alive} << QStringList{u"query_cdkey, Diablo2 ack"_s};
}

void TestRequestLog::oneLinePerRequest()
{
    QFETCH(QStringList, messages);
    QFETCH(QStringList, lines);
    QStringList requests = handle(messages);
    // The key list refusal is a warning of its own, once a minute.
    requests.removeIf([](const QString &line) { return line.contains(u"key_list_clients"); });
    // Checked before the loop, which indexes both lists by the same number.
    QCOMPARE(requests.size(), lines.size());
    static const QRegularExpression form(
        uR"(^TavroCdkey : Request : 10\.77\.0\.2, ([^,]+, [^,]+), \d+\.\d ms$)"_s);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = form.match(requests[i]);
        QVERIFY2(match.hasMatch(), qPrintable(requests[i]));
        QCOMPARE(match.captured(1), lines[i]);
        // The account name cafe01 may appear in a line, but not its password or a key.
        for (const char *secret : {"CLEAR-KEY", "pw-secret"})
            QVERIFY2(!requests[i].contains(QLatin1StringView(secret)), qPrintable(requests[i]));
    }
}

void TestRequestLog::aliveMessagesAreCountedAMinute()
{
    QVERIFY(handle({Alive, Alive, Alive}).isEmpty());
    StderrCapture log;
    // Called directly rather than waiting a minute. Three messages from one address count as 3
    // messages but 1 PC.
    m_requestLog->logAliveMessages();
    QCOMPARE(log.lines(),
             QStringList{u"TavroCdkey : Alive : 3 messages within a minute; PCs watched: 1"_s});
    // Counted afresh; a minute without any says nothing.
    m_requestLog->logAliveMessages();
    // The capture still holds the first line, so a size of 1 means the second call added nothing.
    QCOMPARE(log.lines().size(), 1);
}

void TestRequestLog::requestLinesKeepToTheSendersShare()
{
    QStringList messages;
    // Nothing is held, so these change no state, yet each would leave a line. Twice the limit is
    // sent: half is written, half left out.
    for (int n = 0; n < 2 * SenderLog::LinesPerSecond; ++n)
        messages.append(Clear);
    const QStringList lines = handle(messages);
    QCOMPARE(lines.filter(u"Request : "_s).size(), SenderLog::LinesPerSecond);
    StderrCapture log;
    f->log.logLeftOutLines();
    // The same number fills both places: of 2 * LinesPerSecond lines, LinesPerSecond were written
    // and as many left out.
    QCOMPARE(log.lines(),
             QStringList{u"TavroCdkey : Receive log : %1 lines about 10.77.0.2 left "
                         "out, more than %1 a second"_s.arg(SenderLog::LinesPerSecond)});
}

// Runs with a QCoreApplication, so no display is needed, while the QTRY macros still have an event
// loop.
QTEST_GUILESS_MAIN(TestRequestLog)
#include "tst_requestlog.moc"
