#include "ManualTickSource.h"
#include "StderrCapture.h"
#include "common/HostInfo.h"
#include "service/MessageIntake.h"
#include "service/ReceiveQueue.h"
#include "service/SenderLog.h"
#include "service/WebSocketEndpoint.h"
#include "store/Settings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The WebSocket endpoint on loopback, with real sockets: what it takes in, whom it lets in, how a
// client that stops reading is dropped without costing the others their replies, how the places
// are shared and silent connections closed, how a client's frame that breaks a rule closes its
// connection with a close frame the client gets to read, and how the lines about one address are
// budgeted.
class TestWebSocketEndpoint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void incomingMessageSize_data();
    void incomingMessageSize();
    void origins_data();
    void origins();
    void savedOriginsApplyToTheNextHandshake();
    void unfinishedHandshakeIsDropped_data();
    void unfinishedHandshakeIsDropped();
    void broadcastReachesTheHealthyAfterABrokenOne_data();
    void broadcastReachesTheHealthyAfterABrokenOne();
    void connectionsBeyondACapAreRefused_data();
    void connectionsBeyondACapAreRefused();
    void aClosedConnectionFreesItsPlace();
    void repliesReachOnlyTheNamedPc();
    void fullHouseIsSharedBetweenAddresses_data();
    void fullHouseIsSharedBetweenAddresses();
    void silentConnectionIsClosed();
    void frameBreakingARuleClosesWithItsCode_data();
    void frameBreakingARuleClosesWithItsCode();
    void linesAboutOneAddressAreBudgeted();
    void connectionLinesCountAgainstTheSendersShare();

private:
    void startEndpoint(WebSocketBounds bounds = {});
    void writeWebSocketSection(const QString &entries);
    void writeAllowedOrigins(const QString &value);
    QStringList logLines(const QString &part);
    // The connections the endpoint has taken, as its log tells them.
    qsizetype connectionsTaken();
    // Whether the endpoint has let go of the connection from this port of loopback: dropped it
    // or seen it end.
    bool connectionGone(quint16 port);

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ReceiveQueue> m_queue;
    std::unique_ptr<ManualTickSource> m_clock;
    // Loopback is no own address here, so that the test clients count as client PCs.
    OwnAddresses m_own{[] {
        return QList<QHostAddress>{QHostAddress(u"10.77.0.1"_s)};
    }};
    std::unique_ptr<SenderLog> m_senderLog;
    std::unique_ptr<MessageIntake> m_intake;
    std::unique_ptr<StderrCapture> m_log;
    std::unique_ptr<WebSocketEndpoint> m_endpoint;
};

namespace {

const QString Loopback = u"127.0.0.1"_s;

// A query from loopback of exactly `bytes` bytes in UTF-8, padded in "process" with `pad`
// (one or two bytes in UTF-8) after as many "x" as make the size come out.
QString paddedQuery(qsizetype bytes, QChar pad)
{
    const QString head =
        u"{\"command\":\"query_cdkey\",\"ip\":\"%1\",\"game\":\"Steam\",\"process\":\""_s.arg(
            Loopback);
    const QString tail = u"\"}"_s;
    const qsizetype room = bytes - (head + tail).toUtf8().size();
    const qsizetype padBytes = QString(pad).toUtf8().size();
    QString text = head + QString(room % padBytes, u'x') + QString(room / padBytes, pad) + tail;
    Q_ASSERT(text.toUtf8().size() == bytes);
    return text;
}

// A client that does the upgrade by hand, so that it can send any Origin field, stop reading,
// or never finish the upgrade.
class RawClient final
{
public:
    // A read buffer of a few KiB makes a client that stops reading fill up soon: the socket then
    // leaves the rest to the kernel, whose buffers fill in turn.
    explicit RawClient(qint64 readBufferSize = 0) { m_socket.setReadBufferSize(readBufferSize); }

    // From `from`, an address of loopback, when it is given.
    [[nodiscard]] bool connectTo(quint16 port, const QHostAddress &from = {})
    {
        if (!from.isNull() && !m_socket.bind(from))
            return false;
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }

    // Sends an upgrade request, with an Origin field unless `origin` is null, and reads the
    // answer's head. False when no complete head came.
    [[nodiscard]] bool upgrade(quint16 port, const QByteArray &origin = {},
                               const QHostAddress &from = {})
    {
        if (!connectTo(port, from))
            return false;
        QByteArray request =
            "GET /cafe HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n";
        if (!origin.isNull())
            request += "Origin: " + origin + "\r\n";
        m_socket.write(request + "\r\n");
        if (!QTest::qWaitFor([this] { return m_socket.peek(4096).contains("\r\n\r\n"); }))
            return false;
        const QByteArray answer = m_socket.peek(4096);
        m_head = m_socket.read(answer.indexOf("\r\n\r\n") + 4);
        return true;
    }

    // The answer's status code, e.g. 101 or 403.
    int status() const { return m_head.split(' ').value(1).toInt(); }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_head;
};

// A server frame of a binary message shorter than 126 bytes.
QByteArray binaryFrame(const QByteArray &payload)
{
    Q_ASSERT(payload.size() < 126);
    return QByteArray(1, char(0x82)) + char(payload.size()) + payload;
}

constexpr char TextOpCode = 0x1;
constexpr char ContinuationOpCode = 0x0;
constexpr char PingOpCode = 0x9;

// A client's frame, masked as a client must or not.
QByteArray clientFrame(char opCode, const QByteArray &payload, bool masked = true, bool fin = true)
{
    QByteArray frame(1, char((fin ? 0x80 : 0) | opCode));
    const char maskBit = masked ? char(0x80) : char(0);
    const auto size = quint64(payload.size());
    if (size < 126) {
        frame += char(maskBit | char(size));
    } else if (size < 0x10000) {
        frame += char(maskBit | 126);
        frame += char(size >> 8) + QByteArray(1, char(size));
    } else {
        frame += char(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char(size >> shift);
    }
    if (!masked)
        return frame + payload;
    const QByteArray mask = "\x12\x34\x56\x78";
    QByteArray masking = payload;
    for (qsizetype i = 0; i < masking.size(); ++i)
        masking[i] = char(masking[i] ^ mask[i % 4]);
    return frame + mask + masking;
}

// The code of the first close frame among server frames, or 0.
int closeCode(QByteArray frames)
{
    while (frames.size() >= 2) {
        const auto length = qsizetype(frames[1] & 0x7F); // a server's control frames are short
        if (length > 125 || frames.size() < 2 + length)
            return 0;
        if ((frames[0] & 0x0F) == 0x8 && length >= 2)
            return (quint8(frames[2]) << 8) | quint8(frames[3]);
        frames.remove(0, 2 + length);
    }
    return 0;
}

const QByteArray UpgradeRequest =
    "GET /cafe HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

// A client on a plain descriptor, which, unlike Qt's socket, tells the server's orderly end of the
// stream from a reset. Each wait runs the event loop, so that the endpoint does its part.
class PlainClient final
{
public:
    enum class End { Open, Eof, Reset };

    PlainClient() = default;
    ~PlainClient()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Q_DISABLE_COPY_MOVE(PlainClient)

    // Connects to the port on 127.0.0.1 and upgrades; false unless the answer was 101.
    [[nodiscard]] bool upgrade(quint16 port)
    {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On loopback the kernel completes the connection before the endpoint takes it.
        if (::connect(m_descriptor, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0
            || !send(UpgradeRequest))
            return false;
        const bool answered = QTest::qWaitFor([this] {
            receive();
            return m_received.contains("\r\n\r\n") || m_end != End::Open;
        });
        const qsizetype headEnd = m_received.indexOf("\r\n\r\n");
        if (!answered || headEnd < 0 || !m_received.startsWith("HTTP/1.1 101"))
            return false;
        m_received.remove(0, headEnd + 4);
        return true;
    }

    // All of `bytes`, as fast as the server takes them; false when the connection ended first.
    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        return QTest::qWaitFor([&] {
                   while (sent < bytes.size()) {
                       const ssize_t n =
                           ::send(m_descriptor, bytes.constData() + sent,
                                  size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
                       if (n < 0)
                           return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
                       sent += n;
                   }
                   return true;
               })
               && sent == bytes.size();
    }

    // Waits for the end of the stream; what came before it is received().
    End awaitEnd()
    {
        return QTest::qWaitFor([this] {
            receive();
            return m_end != End::Open;
        })
                   ? m_end
                   : End::Open;
    }

    const QByteArray &received() const { return m_received; }

private:
    void receive()
    {
        std::array<char, 65536> buffer{};
        while (m_end == End::Open) {
            const ssize_t n = ::recv(m_descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n > 0)
                m_received.append(buffer.data(), n);
            else if (n == 0)
                m_end = End::Eof;
            else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            else
                m_end = End::Reset;
        }
    }

    int m_descriptor = -1;
    QByteArray m_received;
    End m_end = End::Open;
};

} // namespace

void TestWebSocketEndpoint::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_settings = std::make_unique<Settings>(m_folder->filePath(u"cdset.ini"_s));
    m_queue = std::make_unique<ReceiveQueue>();
    m_clock = std::make_unique<ManualTickSource>(50000);
    m_senderLog = std::make_unique<SenderLog>(*m_clock);
    m_intake =
        std::make_unique<MessageIntake>(*m_queue, *m_clock, m_own, *m_settings, *m_senderLog);
    m_log = std::make_unique<StderrCapture>();
}

void TestWebSocketEndpoint::cleanup()
{
    m_endpoint.reset();
    m_log.reset();
    m_intake.reset();
    m_senderLog.reset();
    m_clock.reset();
    m_queue.reset();
    m_settings.reset();
    m_folder.reset();
}

void TestWebSocketEndpoint::startEndpoint(WebSocketBounds bounds)
{
    m_endpoint = std::make_unique<WebSocketEndpoint>(*m_intake, *m_settings, bounds);
    m_endpoint->start(QHostAddress::LocalHost, 0);
    QVERIFY(m_endpoint->serverPort() != 0);
}

void TestWebSocketEndpoint::writeWebSocketSection(const QString &entries)
{
    QFile file(m_folder->filePath(u"cdset.ini"_s));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(u"[setup]\nrandom_key=0\n[websocket]\n%1\n"_s.arg(entries).toUtf8());
}

void TestWebSocketEndpoint::writeAllowedOrigins(const QString &value)
{
    writeWebSocketSection(u"allowed_origins="_s + value);
}

QStringList TestWebSocketEndpoint::logLines(const QString &part)
{
    return m_log->lines().filter(part);
}

qsizetype TestWebSocketEndpoint::connectionsTaken()
{
    return logLines(u"ServerOnConnect : "_s).size();
}

bool TestWebSocketEndpoint::connectionGone(quint16 port)
{
    const QString peer = u"%1, %2"_s.arg(Loopback).arg(port);
    const QStringList lines = m_log->lines();
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
        return line.contains(u"WebSocketServer Drop : %1 : "_s.arg(peer))
               || line.contains(u"ServerOnDisconnect : %1, "_s.arg(peer));
    });
}

void TestWebSocketEndpoint::incomingMessageSize_data()
{
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<QChar>("pad");
    QTest::addColumn<int>("frameSize"); // how the client cuts the message; 0: one frame
    QTest::addColumn<bool>("taken");

    const QChar e(0xE9); // two bytes in UTF-8
    QTest::newRow("8192 bytes in one frame") << qsizetype(8192) << QChar(u'x') << 0 << true;
    QTest::newRow("8193 bytes in one frame") << qsizetype(8193) << QChar(u'x') << 0 << false;
    QTest::newRow("8192 bytes in frames of 4096") << qsizetype(8192) << QChar(u'x') << 4096 << true;
    QTest::newRow("8193 bytes in frames of 4096")
        << qsizetype(8193) << QChar(u'x') << 4096 << false;
    // Fewer characters than bytes: the bound is on bytes.
    QTest::newRow("8192 bytes of two-byte characters in frames")
        << qsizetype(8192) << e << 4096 << true;
    QTest::newRow("8194 bytes of two-byte characters in frames")
        << qsizetype(8194) << e << 4096 << false;
}

void TestWebSocketEndpoint::incomingMessageSize()
{
    QFETCH(qsizetype, bytes);
    QFETCH(QChar, pad);
    QFETCH(int, frameSize);
    QFETCH(bool, taken);
    startEndpoint();

    QWebSocket client;
    if (frameSize > 0)
        client.setOutgoingFrameSize(frameSize);
    client.open(QUrl(u"ws://127.0.0.1:%1/"_s.arg(m_endpoint->serverPort())));
    QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
    QTRY_COMPARE(connectionsTaken(), 1);
    const quint16 clientPort = client.localPort();
    const QString text = paddedQuery(bytes, pad);
    QCOMPARE(client.sendTextMessage(text), text.toUtf8().size());

    if (taken) {
        QTRY_COMPARE(m_queue->count(), std::size_t(1));
        QCOMPARE(m_queue->takeFirst()->Datas, text);
        QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    } else {
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(client.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        QCOMPARE(m_queue->count(), std::size_t(0));
        QTRY_VERIFY(connectionGone(clientPort));
    }
}

void TestWebSocketEndpoint::origins_data()
{
    QTest::addColumn<QString>("allowed");   // cdset.ini [websocket] allowed_origins
    QTest::addColumn<QByteArray>("origin"); // the request's Origin field; null: none
    QTest::addColumn<bool>("accepted");

    const QString two = u" http://10.0.0.5:8080 ,  https://cafe.example "_s;
    QTest::newRow("no Origin, nothing allowed") << QString() << QByteArray() << true;
    QTest::newRow("no Origin, origins listed") << two << QByteArray() << true;
    QTest::newRow("first listed") << two << QByteArray("http://10.0.0.5:8080") << true;
    QTest::newRow("last listed") << two << QByteArray("https://cafe.example") << true;
    QTest::newRow("not listed") << two << QByteArray("http://evil.example") << false;
    QTest::newRow("nothing allowed") << QString() << QByteArray("http://10.0.0.5:8080") << false;
    QTest::newRow("letter case differs") << two << QByteArray("https://CAFE.example") << false;
    QTest::newRow("port missing") << two << QByteArray("http://10.0.0.5") << false;
    QTest::newRow("page from a file") << two << QByteArray("null") << false;
    QTest::newRow("empty Origin field") << two << QByteArray("") << false;
}

void TestWebSocketEndpoint::origins()
{
    QFETCH(QString, allowed);
    QFETCH(QByteArray, origin);
    QFETCH(bool, accepted);
    writeAllowedOrigins(allowed);
    startEndpoint();

    RawClient client;
    QVERIFY(client.upgrade(m_endpoint->serverPort(), origin));
    const QString refusal =
        u"WebSocketServer Origin refused : 127.0.0.1, %1, %2"_s.arg(client.socket().localPort())
            .arg(QString::fromLatin1(origin));
    if (accepted) {
        QCOMPARE(client.status(), 101);
        QTRY_COMPARE(connectionsTaken(), 1);
        m_endpoint->sendToAll("hello");
        QTRY_COMPARE(client.socket().bytesAvailable(), binaryFrame("hello").size());
        QCOMPARE(client.socket().readAll(), binaryFrame("hello"));
        QCOMPARE(logLines(u"Origin refused"_s), QStringList());
    } else {
        QCOMPARE(client.status(), 403);
        QTRY_COMPARE(client.socket().state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(connectionsTaken(), 0);
        m_endpoint->sendToAll("hello");
        QCOMPARE(client.socket().readAll(), QByteArray());
        const QStringList refused = logLines(u"Origin refused"_s);
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused[0].endsWith(refusal), qPrintable(refused[0]));
    }
}

void TestWebSocketEndpoint::savedOriginsApplyToTheNextHandshake()
{
    startEndpoint();
    const QByteArray page = "http://10.0.0.5:8080";
    RawClient before;
    QVERIFY(before.upgrade(m_endpoint->serverPort(), page));
    QCOMPARE(before.status(), 403);

    writeAllowedOrigins(QString::fromLatin1(page));
    RawClient after;
    QVERIFY(after.upgrade(m_endpoint->serverPort(), page));
    QCOMPARE(after.status(), 101);
    QTRY_COMPARE(connectionsTaken(), 1);
}

void TestWebSocketEndpoint::unfinishedHandshakeIsDropped_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("logged");

    QTest::newRow("nothing") << QByteArray() << u"Handshake timeout : 127.0.0.1"_s;
    QTest::newRow("a request head without its end")
        << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        << u"Handshake timeout : 127.0.0.1"_s;
    QTest::newRow("a request head over 16384 bytes")
        << "GET / HTTP/1.1\r\n" + QByteArray("X-Padding: ").append(QByteArray(16400, 'p'))
        << u"Request head over 16384 bytes : 127.0.0.1"_s;
}

void TestWebSocketEndpoint::unfinishedHandshakeIsDropped()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, logged);
    startEndpoint({.handshakeTimeout = 200ms});

    RawClient client;
    QVERIFY(client.connectTo(m_endpoint->serverPort()));
    client.socket().write(sent);
    QTRY_COMPARE(client.socket().state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(client.socket().readAll(), QByteArray());
    QCOMPARE(connectionsTaken(), 0);
    QCOMPARE(logLines(logged).size(), 1);
}

void TestWebSocketEndpoint::broadcastReachesTheHealthyAfterABrokenOne_data()
{
    QTest::addColumn<qint64>("maxUnsentBytes");
    QTest::addColumn<int>("sendTimeoutMs");
    // Replies stop once the broken one holds this much unsent (well past what the kernel may
    // still take as it packs its buffers); 0: not before it is dropped.
    QTest::addColumn<qint64>("stopAtUnsent");
    QTest::addColumn<bool>("thenCloses"); // the broken one, before the last reply
    QTest::addColumn<QString>("why");     // the reason its drop logs; empty: not one

    QTest::newRow("stopped reading, past the bound")
        << qint64(128 * 1024) << 60000 << qint64(0) << false << u"would pass the bound of 131072"_s;
    QTest::newRow("stopped reading, past the send time-out")
        << qint64(64 * 1024 * 1024) << 300 << qint64(512 * 1024) << false
        << u"a reply stayed unsent for more than 300 ms"_s;
    // Its TCP connection lingers with unsent data while the others are served.
    QTest::newRow("stopped reading, then closed")
        << qint64(64 * 1024 * 1024) << 60000 << qint64(512 * 1024) << true << QString();
}

void TestWebSocketEndpoint::broadcastReachesTheHealthyAfterABrokenOne()
{
    QFETCH(qint64, maxUnsentBytes);
    QFETCH(int, sendTimeoutMs);
    QFETCH(qint64, stopAtUnsent);
    QFETCH(bool, thenCloses);
    QFETCH(QString, why);
    startEndpoint({.maxUnsentBytes = maxUnsentBytes,
                   .sendTimeout = std::chrono::milliseconds(sendTimeoutMs)});

    RawClient broken(4096);
    QVERIFY(broken.upgrade(m_endpoint->serverPort()));
    QCOMPARE(broken.status(), 101);
    QTRY_COMPARE(connectionsTaken(), 1);
    QWebSocket healthy;
    QSignalSpy received(&healthy, &QWebSocket::binaryMessageReceived);
    healthy.open(QUrl(u"ws://127.0.0.1:%1/"_s.arg(m_endpoint->serverPort())));
    QTRY_COMPARE(connectionsTaken(), 2);

    // Replies until the broken one is dropped or holds enough unsent; each reaches the healthy
    // one before the next goes, so what is unsent is the broken one's.
    const QByteArray reply(32 * 1024, 'r');
    constexpr int MaxReplies = 2000; // 64 MB; the kernel's buffers take a few MB
    int sent = 0;
    qint64 mostUnsent = 0;
    const quint16 brokenPort = broken.socket().localPort();
    while (!connectionGone(brokenPort) && sent < MaxReplies
           && (stopAtUnsent == 0 || m_endpoint->unsentBytes() < stopAtUnsent)) {
        m_endpoint->sendToAll(reply);
        ++sent;
        while (received.count() < sent)
            QVERIFY(received.wait());
        mostUnsent = std::max(mostUnsent, m_endpoint->unsentBytes());
    }
    QVERIFY2(sent < MaxReplies, "the broken client never held enough unsent");
    QVERIFY2(mostUnsent <= maxUnsentBytes, qPrintable(QString::number(mostUnsent)));

    if (thenCloses)
        broken.socket().abort();
    m_endpoint->sendToAll("last");
    QTRY_VERIFY(connectionGone(brokenPort));
    m_endpoint->sendToAll("after");
    QTRY_COMPARE(received.count(), sent + 2);
    QCOMPARE(received.at(sent).at(0).toByteArray(), QByteArray("last"));
    QCOMPARE(received.at(sent + 1).at(0).toByteArray(), QByteArray("after"));
    QCOMPARE(healthy.state(), QAbstractSocket::ConnectedState);

    const QStringList drops = logLines(u"WebSocketServer Drop : "_s);
    if (why.isEmpty())
        return;
    QCOMPARE(drops.size(), 1);
    const QString expected = u"WebSocketServer Drop : 127.0.0.1, %1 : "_s.arg(brokenPort);
    QVERIFY2(drops[0].contains(expected) && drops[0].contains(why), qPrintable(drops[0]));
}

void TestWebSocketEndpoint::connectionsBeyondACapAreRefused_data()
{
    QTest::addColumn<QString>("caps");         // entries of [websocket]
    QTest::addColumn<QStringList>("from");     // each connection's address on loopback, in turn
    QTest::addColumn<QList<int>>("statuses");  // what each upgrade is answered
    QTest::addColumn<QStringList>("refusals"); // the log's refusal lines: "address, why"

    const QString a = u"127.0.0.1"_s;
    const QString b = u"127.0.0.2"_s;
    const QString c = u"127.0.0.3"_s;
    QTest::newRow("a fifth from one PC, by default")
        << QString() << QStringList{a, a, a, a, a, b} << QList<int>{101, 101, 101, 101, 503, 101}
        << QStringList{a + u", 4 connections from this address (max_per_pc)"_s};
    QTest::newRow("per PC, as set; a refusal is logged once")
        << u"max_per_pc=2"_s << QStringList{a, a, a, a, b} << QList<int>{101, 101, 503, 503, 101}
        << QStringList{a + u", 2 connections from this address (max_per_pc)"_s};
    QTest::newRow("in all") << u"max_connections=3"_s << QStringList{a, b, c, c, a}
                            << QList<int>{101, 101, 101, 503, 503}
                            << QStringList{c + u", 3 connections in all (max_connections)"_s,
                                           a + u", 3 connections in all (max_connections)"_s};
}

void TestWebSocketEndpoint::connectionsBeyondACapAreRefused()
{
    QFETCH(QString, caps);
    QFETCH(QStringList, from);
    QFETCH(QList<int>, statuses);
    QFETCH(QStringList, refusals);
    writeWebSocketSection(caps);
    startEndpoint();

    std::vector<std::unique_ptr<RawClient>> clients;
    for (qsizetype i = 0; i < from.size(); ++i) {
        clients.push_back(std::make_unique<RawClient>());
        RawClient &client = *clients.back();
        QVERIFY(client.upgrade(m_endpoint->serverPort(), {}, QHostAddress(from[i])));
        QCOMPARE(client.status(), statuses[i]);
        if (statuses[i] == 503)
            QTRY_COMPARE(client.socket().state(), QAbstractSocket::UnconnectedState);
    }
    const auto admitted = std::count(statuses.cbegin(), statuses.cend(), 101);
    QTRY_COMPARE(connectionsTaken(), admitted);
    QStringList logged;
    for (const QString &line : logLines(u"WebSocketServer Refused : "_s)) {
        // The peer's port varies from run to run; the address and the cap do not.
        const QStringList parts = line.section(u"Refused : "_s, 1).split(u", "_s);
        logged.append(parts[0] + u", "_s + parts.mid(2).join(u", "_s).section(u';', 0, 0));
    }
    QCOMPARE(logged, refusals);
}

void TestWebSocketEndpoint::aClosedConnectionFreesItsPlace()
{
    writeWebSocketSection(u"max_per_pc=1"_s);
    startEndpoint();
    // A request that is no upgrade is refused by the upgrade itself; its place is freed too.
    RawClient plain;
    QVERIFY(plain.connectTo(m_endpoint->serverPort()));
    plain.socket().write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTRY_COMPARE(plain.socket().state(), QAbstractSocket::UnconnectedState);

    RawClient first;
    QVERIFY(first.upgrade(m_endpoint->serverPort()));
    QCOMPARE(first.status(), 101);
    const quint16 firstPort = first.socket().localPort();
    QTRY_COMPARE(connectionsTaken(), 1);
    first.socket().abort();
    QTRY_VERIFY(connectionGone(firstPort));

    // Its place is free once the endpoint has let go of its sockets, which it does soon after.
    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 101; ++attempt) {
        RawClient next;
        QVERIFY(next.upgrade(m_endpoint->serverPort()));
        status = next.status();
    }
    QCOMPARE(status, 101);
}

void TestWebSocketEndpoint::repliesReachOnlyTheNamedPc()
{
    startEndpoint();
    RawClient first(0);
    RawClient second(0);
    RawClient other(0);
    for (RawClient *client : {&first, &second}) {
        QVERIFY(client->upgrade(m_endpoint->serverPort()));
        QCOMPARE(client->status(), 101);
    }
    QVERIFY(other.upgrade(m_endpoint->serverPort(), {}, QHostAddress(u"127.0.0.2"_s)));
    QCOMPARE(other.status(), 101);
    QTRY_COMPARE(connectionsTaken(), 3);

    m_endpoint->sendTo(Loopback, "for one");
    m_endpoint->sendTo(u"127.0.0.2"_s, "for two");
    // Every connection of the named PC gets its reply, and only that.
    for (RawClient *client : {&first, &second}) {
        QTRY_COMPARE(client->socket().bytesAvailable(), binaryFrame("for one").size());
        QCOMPARE(client->socket().readAll(), binaryFrame("for one"));
    }
    QTRY_COMPARE(other.socket().bytesAvailable(), binaryFrame("for two").size());
    QCOMPARE(other.socket().readAll(), binaryFrame("for two"));
    m_endpoint->sendTo(u"127.0.0.9"_s, "for nobody");
    m_endpoint->sendToAll("for all");
    for (RawClient *client : {&first, &second, &other}) {
        QTRY_COMPARE(client->socket().bytesAvailable(), binaryFrame("for all").size());
        QCOMPARE(client->socket().readAll(), binaryFrame("for all"));
    }
}

void TestWebSocketEndpoint::fullHouseIsSharedBetweenAddresses_data()
{
    QTest::addColumn<QString>("caps");       // entries of [websocket]
    QTest::addColumn<QStringList>("from");   // each connection's address on loopback, in turn
    QTest::addColumn<QList<int>>("talking"); // connections that send a message before the last
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QList<int>>("closed"); // connections closed to make room, with 1008

    const QString a = u"127.0.0.1"_s;
    const QString b = u"127.0.0.2"_s;
    const QString c = u"127.0.0.3"_s;
    QTest::newRow("a newcomer takes a place of the address holding the most")
        << u"max_connections=3"_s << QStringList{a, a, b, c} << QList<int>{}
        << QList<int>{101, 101, 101, 101} << QList<int>{0};
    QTest::newRow("the one silent longest, not the oldest")
        << u"max_connections=3"_s << QStringList{a, a, a, b} << QList<int>{0}
        << QList<int>{101, 101, 101, 101} << QList<int>{1};
    QTest::newRow("an address with one less takes one too")
        << u"max_connections=3"_s << QStringList{a, a, b, b} << QList<int>{}
        << QList<int>{101, 101, 101, 101} << QList<int>{0};
    QTest::newRow("equal shares: refused")
        << u"max_connections=2"_s << QStringList{a, b, b} << QList<int>{}
        << QList<int>{101, 101, 503} << QList<int>{};
    QTest::newRow("the cap per PC still refuses")
        << u"max_connections=2\nmax_per_pc=1"_s << QStringList{a, b, a} << QList<int>{}
        << QList<int>{101, 101, 503} << QList<int>{};
}

// Places are kept by completed upgrades that then say nothing, as a crowd would keep them.
void TestWebSocketEndpoint::fullHouseIsSharedBetweenAddresses()
{
    QFETCH(QString, caps);
    QFETCH(QStringList, from);
    QFETCH(QList<int>, talking);
    QFETCH(QList<int>, statuses);
    QFETCH(QList<int>, closed);
    writeWebSocketSection(caps);
    startEndpoint();

    std::vector<std::unique_ptr<RawClient>> clients;
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (i == from.size() - 1) {
            for (const int speaker : talking)
                clients[speaker]->socket().write(
                    clientFrame(TextOpCode, R"({"command":"alive","ip":")"
                                                + from[speaker].toLatin1() + R"("})"));
            QTRY_COMPARE(m_queue->count(), std::size_t(talking.size()));
        }
        clients.push_back(std::make_unique<RawClient>());
        QVERIFY(clients.back()->upgrade(m_endpoint->serverPort(), {}, QHostAddress(from[i])));
        QCOMPARE(clients.back()->status(), statuses[i]);
        if (statuses[i] == 101)
            QTRY_COMPARE(connectionsTaken(),
                         std::count(statuses.cbegin(), statuses.cbegin() + i + 1, 101));
    }
    for (qsizetype i = 0; i < from.size() - 1; ++i) {
        QTcpSocket &socket = clients[i]->socket();
        if (closed.contains(int(i))) {
            QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
            QCOMPARE(closeCode(socket.readAll()), 1008);
        } else {
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        }
    }
    QCOMPARE(logLines(u"WebSocketServer Place taken : "_s).size(), closed.size());
}

void TestWebSocketEndpoint::silentConnectionIsClosed()
{
    writeWebSocketSection(u"idle_seconds=1"_s);
    startEndpoint();
    QWebSocket silent;
    QWebSocket talking;
    for (QWebSocket *client : {&silent, &talking})
        client->open(QUrl(u"ws://127.0.0.1:%1/"_s.arg(m_endpoint->serverPort())));
    QTRY_COMPARE(connectionsTaken(), 2);
    const quint16 silentPort = silent.localPort();
    // A message every tenth of the idle time keeps a connection.
    QVERIFY(QTest::qWaitFor(
        [&] {
            talking.sendBinaryMessage("still here");
            return silent.state() == QAbstractSocket::UnconnectedState;
        },
        10000));
    QCOMPARE(silent.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    QCOMPARE(silent.closeReason(), u"Silent for 1 s."_s);
    QCOMPARE(talking.state(), QAbstractSocket::ConnectedState);
    const QStringList idle = logLines(u"WebSocketServer Idle : "_s);
    QCOMPARE(idle.size(), 1);
    QVERIFY2(idle[0].endsWith(u"127.0.0.1, %1, silent for 1 s (idle_seconds)"_s.arg(silentPort)),
             qPrintable(idle[0]));
}

void TestWebSocketEndpoint::frameBreakingARuleClosesWithItsCode_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("taken"); // messages that reached the intake before

    const QByteArray text = "{\"command\":\"alive\",\"ip\":\"127.0.0.1\"}";
    QTest::newRow("unmasked text") << clientFrame(TextOpCode, text, false) << 1002 << 0;
    QTest::newRow("unmasked ping") << clientFrame(PingOpCode, "p", false) << 1002 << 0;
    // Both arrive in one read, which the check sees before Qt: neither is taken.
    QTest::newRow("unmasked after a masked one")
        << clientFrame(TextOpCode, text) + clientFrame(TextOpCode, text, false) << 1002 << 0;
    QTest::newRow("a frame of 1 MiB, the client still sending")
        << clientFrame(TextOpCode, QByteArray(1024 * 1024, 'a')) << 1009 << 0;
    QTest::newRow("a message of 8193 bytes in two frames")
        << clientFrame(TextOpCode, QByteArray(4096, 'a'), true, false)
               + clientFrame(ContinuationOpCode, QByteArray(4097, 'a'))
        << 1009 << 0;
}

// The close frame reaches the client and the stream ends in order, however much the client still
// sends: no reset takes the frame with it. Nothing of the broken frame reaches the intake.
void TestWebSocketEndpoint::frameBreakingARuleClosesWithItsCode()
{
    QFETCH(QByteArray, frames);
    QFETCH(int, code);
    QFETCH(int, taken);
    startEndpoint();
    PlainClient client;
    QVERIFY(client.upgrade(m_endpoint->serverPort()));
    QTRY_COMPARE(connectionsTaken(), 1);

    client.send(frames);
    QCOMPARE(client.awaitEnd(), PlainClient::End::Eof);
    QCOMPARE(closeCode(client.received()), code);
    QTRY_COMPARE(logLines(u"ServerOnDisconnect : "_s).size(), 1);
    QVERIFY2(logLines(u"ServerOnDisconnect : "_s)[0].contains(u", %1 "_s.arg(code)),
             qPrintable(logLines(u"ServerOnDisconnect : "_s)[0]));
    QCOMPARE(m_queue->count(), std::size_t(taken));
}

void TestWebSocketEndpoint::linesAboutOneAddressAreBudgeted()
{
    constexpr int Connections = 5;
    startEndpoint({.handshakeTimeout = 100ms, .logWindow = 500ms});
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < Connections; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        QVERIFY(clients.back()->connectTo(m_endpoint->serverPort()));
    }
    for (const auto &client : clients)
        QTRY_COMPARE(client->socket().state(), QAbstractSocket::UnconnectedState);
    // Then the one line of the window says how many were left out.
    QTRY_COMPARE(logLines(u"WebSocketServer log : "_s).size(), 1);
    QCOMPARE(logLines(u"WebSocketServer Handshake timeout : "_s).size(), 1);
    QVERIFY2(logLines(u"WebSocketServer log : "_s)[0].endsWith(
                 u"WebSocketServer log : %1 lines \"Handshake timeout\" about 127.0.0.1 left out, "
                 "more than one in 0.5 s"_s.arg(Connections - 1)),
             qPrintable(logLines(u"WebSocketServer log : "_s)[0]));
}

void TestWebSocketEndpoint::connectionLinesCountAgainstTheSendersShare()
{
    constexpr int Connections = SenderLog::LinesPerSecond + 5;
    startEndpoint();
    // One after another: each opens and ends, as a PC churning connections does.
    for (int i = 0; i < Connections; ++i) {
        QWebSocket client;
        client.open(QUrl(u"ws://127.0.0.1:%1/"_s.arg(m_endpoint->serverPort())));
        QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
        client.abort();
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    }
    const auto connectionLines = [this] {
        return logLines(u"ServerOnConnect : "_s).size()
               + logLines(u"ServerOnDisconnect : "_s).size();
    };
    // Twice as many were due: the rest wait for the next second of the sender's budget.
    QTRY_COMPARE(connectionLines(), SenderLog::LinesPerSecond);
}

QTEST_GUILESS_MAIN(TestWebSocketEndpoint)
#include "tst_websocketendpoint.moc"
