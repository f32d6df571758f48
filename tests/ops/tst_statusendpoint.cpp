/*
 * Runs a StatusEndpoint on a free loopback port and talks to it as a client, checking what it
 * answers, whom it refuses and when it closes. started() builds the endpoint with fixed texts
 * behind its callbacks; fetch() then sends proper HTTP requests, while connectTo(), awaitAnswer()
 * and closedByServer() work on raw sockets for broken, unfinished or repeated requests. Server and
 * client share one thread, so the endpoint moves on only while a helper runs the event loop. A
 * test that needs a connection to be taken therefore waits for its answer before going on.
 */
#include "StderrCapture.h"
#include "common/Errors.h"
#include "ops/OpenMetrics.h"
#include "ops/StatusEndpoint.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The two texts differ only in the closing EOF line, which is enough for a test to tell from the
// body which format the endpoint asked its callback for.
const QByteArray MetricsText = "# TYPE up gauge\n# HELP up Up.\nup 1\n# EOF\n";
const QByteArray PlainMetricsText = "# TYPE up gauge\n# HELP up Up.\nup 1\n";
// What Prometheus 2 sends.
const QByteArray PrometheusAccept = "application/openmetrics-text;version=1.0.0,"
                                    "application/openmetrics-text;version=0.0.1;q=0.75,"
                                    "text/plain;version=0.0.4;q=0.5,*/*;q=0.1";
const QJsonObject StatusObject{{u"pools"_s, 3}, {u"version"_s, u"1.0.0.1"_s}};
// Letters in both cases make a comparison that ignores case show up, and the middle part is
// distinctive enough to search for in log output.
const QString Token = u"k9-Very-Secret-Token"_s;
// Longest wait for an answer or a close. It is far below the 60 s that tests set for a deadline
// they want out of the way, so a close seen in time wasn't caused by that deadline.
constexpr int AnswerWaitMs = 5000;

// What the tests look at in an answer. The default, status 0, also stands for a refused or
// timed-out request, so a test can expect it like any other status.
struct Answer
{
    int status = 0; // 0: no answer
    QByteArray contentType;
    QByteArray wwwAuthenticate;
    QByteArray body;
};

// One request through Qt's HTTP client, straight to the endpoint (no proxy).
Answer fetch(quint16 port, const QByteArray &method, const QString &path,
             const QByteArray &authorization = {}, const QByteArray &accept = {})
{
    // A new manager for each call, so no connection is carried over from an earlier request and
    // each fetch() counts as a new client.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(u"http://127.0.0.1:%1%2"_s.arg(port).arg(path)));
    // A null array sends no header at all, an empty one would send an empty header; the same holds
    // for Accept below.
    if (!authorization.isNull())
        request.setRawHeader("Authorization", authorization);
    if (!accept.isNull())
        request.setRawHeader("Accept", accept);
    // sendCustomRequest() takes any method name, including the made-up BREW. The reply is declared
    // after the manager and so is destroyed before it.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The wait runs the event loop, which the endpoint in this same thread needs to answer.
    if (!finished.wait(AnswerWaitMs))
        return {};
    // When the connection was refused there is no status attribute, and the invalid value turns
    // into 0.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->rawHeader("Content-Type"), reply->rawHeader("WWW-Authenticate"),
            reply->readAll()};
}

// From `from`, an address of loopback, when it is given.
std::unique_ptr<QTcpSocket> connectTo(quint16 port, const QHostAddress &from = {})
{
    auto socket = std::make_unique<QTcpSocket>();
    // Binding has to come before connecting, as it fixes the source address by which the endpoint
    // tells its peers apart.
    if (!from.isNull() && !socket->bind(from))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port);
    // Returns although the endpoint hasn't run yet: the system completes the connection for a
    // listening socket by itself. Being connected therefore doesn't mean that the endpoint has
    // taken the client. Callers must check for null.
    return socket->waitForConnected(AnswerWaitMs) ? std::move(socket) : nullptr;
}

// The first whole answer on a raw connection, head and body (by its Content-Length); empty when
// none came before the connection closed or a few seconds passed.
QByteArray awaitAnswer(QTcpSocket &socket)
{
    QByteArray data;
    // Called again and again while the event loop runs, so the bytes gathered so far are kept in
    // data outside the lambda.
    const auto complete = [&] {
        data += socket.readAll();
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        // Without a complete head there is nothing to measure; only a closed connection ends the
        // wait early.
        if (headEnd < 0)
            return socket.state() == QAbstractSocket::UnconnectedState;
        // Stays 0 when the head names no length, and the answer then counts as whole at the end of
        // its head.
        qint64 length = 0;
        for (const QByteArray &line : data.left(headEnd).split('\n')) {
            // The field name with its colon is 15 characters long, and trimming removes the space
            // before the number and the carriage return left by the split.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at byte 80 and a length of
        // 30, the answer is whole at 114 bytes.
        return data.size() >= headEnd + 4 + length;
    };
    // The second condition sorts out connections that closed before a head came. A body that stays
    // short runs into the timeout and gives an empty result too.
    return QTest::qWaitFor(complete, AnswerWaitMs) && data.contains("\r\n\r\n") ? data
                                                                                : QByteArray();
}

// Reads and drops whatever arrives while waiting, so an answer that matters has to be taken with
// awaitAnswer() first. False means still open after the wait.
bool closedByServer(QTcpSocket &socket)
{
    return QTest::qWaitFor(
        [&] {
            socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        AnswerWaitMs);
}

const QByteArray StatusRequest = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

} // namespace

// The status endpoint over real loopback connections: its answers, the token, the limits on
// clients, the places kept for this machine and the token, and the addresses it takes. Peers at
// 127.0.0.2 and above stand for PCs on the network.
class TestStatusEndpoint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void token_data();
    void token();
    void malformedRequestIsRefused_data();
    void malformedRequestIsRefused();
    void unfinishedRequestIsClosedAtTheDeadline_data();
    void unfinishedRequestIsClosedAtTheDeadline();
    void requestSize_data();
    void requestSize();
    void connectionsBeyondALimitAreClosed_data();
    void connectionsBeyondALimitAreClosed();
    void crowdGivesWayToThisMachineAndTheToken_data();
    void crowdGivesWayToThisMachineAndTheToken();
    void connectionCloseIsHonoured_data();
    void connectionCloseIsHonoured();
    void badAddressThrows_data();
    void badAddressThrows();
    void busyPortThrows();
    void emptyAddressLeavesItOff();
    void stopClosesConnections();

private:
    // Default limits apply unless a test passes its own; a test that sets only some of them gets
    // the defaults for the rest.
    static std::unique_ptr<StatusEndpoint> started(const QString &token = {},
                                                   StatusEndpointLimits limits = {});
};

std::unique_ptr<StatusEndpoint> TestStatusEndpoint::started(const QString &token,
                                                            StatusEndpointLimits limits)
{
    auto endpoint = std::make_unique<StatusEndpoint>(
        [](OpenMetricsWriter::Format format) {
            // Echoes the format chosen by the endpoint, so the choice made from the Accept header
            // becomes visible in the body.
            return format == OpenMetricsWriter::Format::OpenMetrics ? MetricsText
                                                                    : PlainMetricsText;
        },
        [] { return StatusObject; }, limits);
    // Port 0 lets the system pick a free port, so the tests don't collide with other programs; the
    // real number comes from port().
    endpoint->start(u"127.0.0.1:0"_s, token);
    return endpoint;
}

void TestStatusEndpoint::answers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");   // null: not compared
    QTest::addColumn<QByteArray>("accept"); // null: none sent

    using Format = OpenMetricsWriter::Format;
    // The endpoint must send the compact form, as the body is compared byte by byte.
    const QByteArray json = QJsonDocument(StatusObject).toJson(QJsonDocument::Compact);
    QTest::newRow("metrics as Prometheus asks")
        << "GET"_ba << u"/metrics"_s << 200 << OpenMetricsWriter::contentType(Format::OpenMetrics)
        << MetricsText << PrometheusAccept;
    // Without an Accept header the older text format is the answer; OpenMetrics goes only to a
    // client that names it.
    QTest::newRow("metrics without Accept: plain text")
        << "GET"_ba << u"/metrics"_s << 200
        << OpenMetricsWriter::contentType(Format::PrometheusText) << PlainMetricsText
        << QByteArray();
    QTest::newRow("metrics as plain text asked for")
        << "GET"_ba << u"/metrics"_s << 200
        << OpenMetricsWriter::contentType(Format::PrometheusText) << PlainMetricsText
        << "text/plain;version=0.0.4"_ba;
    QTest::newRow("status") << "GET"_ba << u"/status"_s << 200 << "application/json"_ba << json
                            << QByteArray();
    QTest::newRow("query ignored")
        << "GET"_ba << u"/status?x=1"_s << 200 << "application/json"_ba << json << QByteArray();
    // A null content type and body leave the refusals' wording open; only the status counts.
    QTest::newRow("unknown path") << "GET"_ba << u"/"_s << 404 << QByteArray() << QByteArray()
                                  << QByteArray();
    QTest::newRow("path below a known one")
        << "GET"_ba << u"/metrics/x"_s << 404 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("POST") << "POST"_ba << u"/metrics"_s << 405 << QByteArray() << QByteArray()
                          << QByteArray();
    QTest::newRow("DELETE") << "DELETE"_ba << u"/status"_s << 405 << QByteArray() << QByteArray()
                            << QByteArray();
    QTest::newRow("unknown method")
        << "BREW"_ba << u"/status"_s << 405 << QByteArray() << QByteArray() << QByteArray();
    // Together with the rows above this fixes the order of the checks: the path is looked at
    // before the method, so an unknown path gives 404 even for POST, and 405 is kept for paths
    // that exist.
    QTest::newRow("POST to unknown path")
        << "POST"_ba << u"/x"_s << 404 << QByteArray() << QByteArray() << QByteArray();
}

void TestStatusEndpoint::answers()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, accept);

    const auto endpoint = started();
    QVERIFY(endpoint->isListening());
    // The endpoint was started on port 0, so anything else here is the port the system really
    // assigned.
    QVERIFY(endpoint->port() != 0);
    const Answer answer = fetch(endpoint->port(), method, path, {}, accept);
    QCOMPARE(answer.status, status);
    if (!contentType.isNull())
        QCOMPARE(answer.contentType, contentType);
    if (!body.isNull())
        QCOMPARE(answer.body, body);
}

void TestStatusEndpoint::token_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization"); // null: no header
    QTest::addColumn<int>("status");

    const QByteArray right = "Bearer " + Token.toUtf8();
    const QByteArray metrics = "/metrics";
    QTest::newRow("no token: no header needed")
        << QString() << u"/metrics"_s << QByteArray() << 200;
    QTest::newRow("no token: any header goes")
        << QString() << u"/metrics"_s << "Bearer whatever"_ba << 200;
    QTest::newRow("missing header") << Token << u"/metrics"_s << QByteArray() << 401;
    // Differs in the last character only, so a comparison of length or of a leading part would let
    // it through.
    QTest::newRow("wrong token, same length")
        << Token << u"/metrics"_s << "Bearer k9-Very-Secret-Tokex"_ba << 401;
    QTest::newRow("right token") << Token << u"/metrics"_s << right << 200;
    QTest::newRow("right token, status") << Token << u"/status"_s << right << 200;
    // Lowers the whole header and then puts the token back, which gives "bearer" with the token
    // untouched: the scheme ignores letter case, the token doesn't.
    QTest::newRow("scheme in lower case")
        << Token << u"/metrics"_s << right.toLower().replace("k9-very-secret-token", Token.toUtf8())
        << 200;
    // The right token sent as a Basic password still isn't accepted; only the Bearer scheme
    // counts.
    QTest::newRow("Basic scheme") << Token << u"/metrics"_s
                                  << "Basic " + QByteArray(":" + Token.toUtf8()).toBase64() << 401;
    QTest::newRow("token without scheme") << Token << u"/metrics"_s << Token.toUtf8() << 401;
    // One character less and one more than the token: matching just the common part isn't enough.
    QTest::newRow("shorter token") << Token << u"/metrics"_s << right.chopped(1) << 401;
    QTest::newRow("longer token") << Token << u"/metrics"_s << right + "x" << 401;
    QTest::newRow("empty token") << Token << u"/metrics"_s << "Bearer "_ba << 401;
    QTest::newRow("unknown path, right token") << Token << u"/x"_s << right << 404;
    // The token is checked before the path. A 404 here would tell a stranger which paths exist;
    // with the right token, as in the row above, the 404 is given.
    QTest::newRow("unknown path, no header: nothing told")
        << Token << u"/x"_s << QByteArray() << 401;
}

void TestStatusEndpoint::token()
{
    QFETCH(QString, token);
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);

    // Set up before the endpoint starts, so the lines written at start are searched for the token
    // as well.
    StderrCapture log;
    const auto endpoint = started(token);
    const Answer answer = fetch(endpoint->port(), "GET", path, authorization);
    QCOMPARE(answer.status, status);
    // The header that names the scheme belongs to a 401 and must be missing from other answers.
    QCOMPARE(answer.wwwAuthenticate, status == 401 ? "Bearer"_ba : QByteArray());
    if (!token.isEmpty())
        QVERIFY(!answer.body.contains(token.toUtf8()));
    for (const QString &line : log.lines()) {
        QVERIFY2(token.isEmpty() || !line.contains(token), qPrintable(line));
        // Looks for a part of the token as well, to catch a line that shows it shortened.
        QVERIFY2(!line.contains(u"Very-Secret"_s), qPrintable(line));
    }
}

void TestStatusEndpoint::malformedRequestIsRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("no spaces") << "GARBAGE\r\n\r\n"_ba;
    QTest::newRow("no protocol") << "GET /status\r\n\r\n"_ba;
    QTest::newRow("unknown protocol") << "GET /status HTTP/9\r\n\r\n"_ba;
    // A TLS hello where plain text is expected; the literal keeps its zero bytes.
    QTest::newRow("binary") << "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n"_ba;
}

// Either a 4xx answer or a closed connection, at once rather than at the deadline; and the
// endpoint still serves the next client.
void TestStatusEndpoint::malformedRequestIsRefused()
{
    QFETCH(QByteArray, request);
    // Only the lifetime is raised here, well beyond the time this test waits.
    const auto endpoint = started({}, {.connectionLifetime = 60s});
    const auto socket = connectTo(endpoint->port());
    QVERIFY(socket);
    socket->write(request);
    QByteArray received;
    // Ends with whichever comes first, a complete head or the close. The bytes are gathered, since
    // an answer may arrive in pieces.
    QVERIFY(QTest::qWaitFor(
        [&] {
            received += socket->readAll();
            return socket->state() == QAbstractSocket::UnconnectedState
                   || received.contains("\r\n\r\n");
        },
        AnswerWaitMs));
    // Nothing received means that the connection was closed without a word, which is allowed; any
    // answer that does come must be in the 400 range.
    QVERIFY2(received.isEmpty() || received.startsWith("HTTP/1.1 4"), received.constData());
    QCOMPARE(fetch(endpoint->port(), "GET", u"/status"_s).status, 200);
}

void TestStatusEndpoint::unfinishedRequestIsClosedAtTheDeadline_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("lifetimeMs");
    QTest::addColumn<int>("requestTimeoutMs");

    // Covers each stage at which a client can stop: before the first byte, inside the head, inside
    // the body (3 of 100 announced bytes), and after a complete exchange.
    const QList<std::pair<const char *, QByteArray>> requests{
        {"silent client", QByteArray()},
        {"head never ends", "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n"_ba},
        {"body never ends",
         "POST /status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nabc"_ba},
        {"answered, then kept open", StatusRequest},
    };
    for (const auto &[name, request] : requests) {
        // Each request runs twice with the two limits swapped. One is 300 ms and the other a
        // minute, so a close within the wait can only come from the short one, and each limit has
        // to work on its own.
        QTest::addRow("%s, at the end of its lifetime", name) << request << 300 << 60000;
        QTest::addRow("%s, at the request's deadline", name) << request << 60000 << 300;
    }
}

void TestStatusEndpoint::unfinishedRequestIsClosedAtTheDeadline()
{
    QFETCH(QByteArray, request);
    QFETCH(int, lifetimeMs);
    QFETCH(int, requestTimeoutMs);
    const auto endpoint =
        started({}, {.connectionLifetime = std::chrono::milliseconds(lifetimeMs),
                     .requestTimeout = std::chrono::milliseconds(requestTimeoutMs)});
    const auto socket = connectTo(endpoint->port());
    QVERIFY(socket);
    // For the silent client this writes an empty array, which sends nothing.
    socket->write(request);
    QVERIFY(closedByServer(*socket));
}

void TestStatusEndpoint::requestSize_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("answered");

    const QByteArray head = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // The padding brings the head to 15410 bytes, which must be answered; the next row's 20530
    // bytes must not. The limit may lie anywhere between the two.
    QTest::newRow("long head within the limit")
        << head + "X-Pad: " + QByteArray(15 * 1024, 'a') + "\r\n\r\n"
        << true;
    QTest::newRow("head beyond the limit")
        << head + "X-Pad: " + QByteArray(20 * 1024, 'a') + "\r\n\r\n"
        << false;
    // The head has no end, so the size must be checked while bytes come in and not just once the
    // head is complete.
    QTest::newRow("head beyond the limit, unfinished")
        << head + "X-Pad: " + QByteArray(20 * 1024, 'a') << false;
    // Here the head is small and the body is sent in full, so it is the body's size that has to
    // cause the close.
    QTest::newRow("body beyond the limit")
        << "POST /status HTTP/1.1\r\nContent-Length: 40000\r\n\r\n" + QByteArray(40000, 'b')
        << false;
    // No line end at all: a reader that waited for a first line before counting would go on
    // storing bytes.
    QTest::newRow("one long line") << QByteArray(64 * 1024, 'G') << false;
}

void TestStatusEndpoint::requestSize()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, answered);
    const auto endpoint = started({}, {.connectionLifetime = 60s});
    const auto socket = connectTo(endpoint->port());
    QVERIFY(socket);
    socket->write(request);
    // closedByServer() drops what it reads, so an oversized request may be refused with an answer
    // or without one, as long as the connection then closes.
    if (answered)
        QVERIFY(awaitAnswer(*socket).startsWith("HTTP/1.1 200"));
    else
        QVERIFY(closedByServer(*socket));
    // A new client must still be served after the refusal.
    QCOMPARE(fetch(endpoint->port(), "GET", u"/status"_s).status, 200);
}

// Builds a complete request by hand for the raw sockets. The Connection field is left out when
// null, which in HTTP/1.1 means that the connection stays open.
QByteArray statusRequest(bool withToken, const QByteArray &connection = {})
{
    return "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           + (withToken ? "Authorization: Bearer " + Token.toUtf8() + "\r\n" : QByteArray())
           + (connection.isNull() ? QByteArray() : "Connection: " + connection + "\r\n") + "\r\n";
}

void TestStatusEndpoint::connectionsBeyondALimitAreClosed_data()
{
    QTest::addColumn<int>("connections");  // in all
    QTest::addColumn<bool>("token");       // the endpoint has one, every request carries it
    QTest::addColumn<QStringList>("from"); // each connection's address on loopback, in turn
    QTest::addColumn<QList<bool>>("served");
    QTest::addColumn<QList<bool>>("kept"); // open once all came

    const QString a = u"127.0.0.1"_s;
    const QString b = u"127.0.0.2"_s;
    const QString c = u"127.0.0.3"_s;
    const QString d = u"127.0.0.4"_s;
    QTest::newRow("a fifth from one address") << 32 << false << QStringList{a, a, a, a, a, b}
                                              << QList<bool>{true, true, true, true, false, true}
                                              << QList<bool>{true, true, true, true, false, true};
    // Here the total of three decides. Everyone holding a place has shown the token, so nobody is
    // pushed out and the fourth client is the one closed.
    QTest::newRow("in all, each with the token")
        << 3 << true << QStringList{a, b, c, d} << QList<bool>{true, true, true, false}
        << QList<bool>{true, true, true, false};
    // Without a token the network stands alike: the oldest from it gives way.
    QTest::newRow("in all, no token")
        << 3 << false << QStringList{a, b, c, d} << QList<bool>{true, true, true, true}
        << QList<bool>{true, false, true, true};
}

void TestStatusEndpoint::connectionsBeyondALimitAreClosed()
{
    QFETCH(int, connections);
    QFETCH(bool, token);
    QFETCH(QStringList, from);
    QFETCH(QList<bool>, served);
    QFETCH(QList<bool>, kept);
    // The long request timeout keeps answered connections from being closed as idle, which would
    // look like a lost place.
    const auto endpoint =
        started(token ? Token : QString(), {.connections = connections, .requestTimeout = 60s});
    const QByteArray request = statusRequest(token);
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // One connection at a time, each settled before the next begins; otherwise the order in which
    // places are taken, and so who is the oldest, would be open.
    for (qsizetype i = 0; i < from.size(); ++i) {
        auto socket = connectTo(endpoint->port(), QHostAddress(from[i]));
        QVERIFY(socket);
        socket->write(request);
        // An answer shows the endpoint has taken the connection.
        if (served[i])
            QVERIFY(awaitAnswer(*socket).startsWith("HTTP/1.1 200"));
        else
            QVERIFY(closedByServer(*socket));
        sockets.push_back(std::move(socket));
    }
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (!kept[i]) {
            // This one was served at first and then had to make way for a later client.
            QVERIFY(closedByServer(*sockets[i]));
            continue;
        }
        // The socket's state can lag behind the other side, so a second request on the same
        // connection proves that it is still being served.
        QCOMPARE(sockets[i]->state(), QAbstractSocket::ConnectedState);
        sockets[i]->write(request);
        QVERIFY(awaitAnswer(*sockets[i]).startsWith("HTTP/1.1 200"));
    }

    // A place set free takes the next client, once the endpoint has seen the first one go.
    sockets.front()->disconnectFromHost();
    bool servedAgain = false;
    // Leaving reaches the endpoint only when the event loop runs, so the first tries may still
    // find the place taken and be closed. Each try needs a new connection, and awaitAnswer() runs
    // the loop meanwhile.
    for (int attempt = 0; attempt < 50 && !servedAgain; ++attempt) {
        const auto next = connectTo(endpoint->port(), QHostAddress(from.front()));
        QVERIFY(next);
        next->write(request);
        servedAgain = awaitAnswer(*next).startsWith("HTTP/1.1 200");
    }
    QVERIFY(servedAgain);
}

void TestStatusEndpoint::crowdGivesWayToThisMachineAndTheToken_data()
{
    QTest::addColumn<bool>("crowdShowsToken"); // the crowd's requests are whole, with the token
    QTest::addColumn<QString>("newcomer");     // its address on loopback
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("status");    // the newcomer's answer; 0: closed
    QTest::addColumn<int>("crowdLeft"); // of the crowd's four, open after

    const QString here = u"127.0.0.1"_s;
    const QString pc = u"127.0.0.9"_s;
    // The place is granted when the connection comes, before its request can be read. That is why
    // a newcomer without the token pushes out one of the crowd as well, and then gets its 401.
    QTest::newRow("unfinished heads make way for this machine")
        << false << here << true << 200 << 3;
    QTest::newRow("this machine without the token is answered too")
        << false << here << false << 401 << 3;
    QTest::newRow("unfinished heads make way for the token") << false << pc << true << 200 << 3;
    // Unfinished heads hold no place against anyone; the 401 is the newcomer's own.
    QTest::newRow("and for a PC without it") << false << pc << false << 401 << 3;
    // All four holders have shown the token and the newcomer comes from the network too, so it is
    // closed even though it would send the right token.
    QTest::newRow("the token holds its place against the network") << true << pc << true << 0 << 4;
    // This machine ranks above the network even when the places are held with the token: one
    // holder gives way.
    QTest::newRow("but not against this machine") << true << here << true << 200 << 3;
}

// Four places, all taken by a crowd of two PCs, two connections each.
void TestStatusEndpoint::crowdGivesWayToThisMachineAndTheToken()
{
    QFETCH(bool, crowdShowsToken);
    QFETCH(QString, newcomer);
    QFETCH(bool, withToken);
    QFETCH(int, status);
    QFETCH(int, crowdLeft);
    // Two for each address lets two PCs fill all four places exactly. The newcomer's address holds
    // none yet, so only the total stands in its way, and the long deadlines leave making way as
    // the reason for a close.
    const auto endpoint = started(Token, {.connections = 4,
                                          .connectionsPerAddress = 2,
                                          .connectionLifetime = 60s,
                                          .requestTimeout = 60s});
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (const QString &address :
         {u"127.0.0.2"_s, u"127.0.0.2"_s, u"127.0.0.3"_s, u"127.0.0.3"_s}) {
        auto socket = connectTo(endpoint->port(), QHostAddress(address));
        QVERIFY(socket);
        // The answer is awaited so that the endpoint has seen the token before the newcomer comes;
        // until then the connection would count as unfinished.
        if (crowdShowsToken) {
            socket->write(statusRequest(true));
            QVERIFY(awaitAnswer(*socket).startsWith("HTTP/1.1 200"));
        } else {
            // Without the closing blank line the head stays incomplete, and there is no answer to
            // wait for.
            socket->write("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        }
        crowd.push_back(std::move(socket));
    }
    // The endpoint takes connections in the order they came: the crowd's first.
    const auto socket = connectTo(endpoint->port(), QHostAddress(newcomer));
    QVERIFY(socket);
    socket->write(statusRequest(withToken));
    const QByteArray answer = awaitAnswer(*socket);
    // An empty answer alone could also mean that the client is still waiting, so the close is
    // checked as well.
    if (status == 0)
        QVERIFY2(answer.isEmpty() && closedByServer(*socket), answer.constData());
    else
        QVERIFY2(answer.startsWith(QByteArray("HTTP/1.1 ").append(QByteArray::number(status))),
                 answer.constData());
    // The oldest gave way, if any did.
    if (crowdLeft < 4)
        QVERIFY(closedByServer(*crowd.front()));
    // Counts what is left, to show that no more than one gave way. The waits above have run the
    // event loop, so closes have had time to reach these sockets.
    const auto open = std::count_if(crowd.cbegin(), crowd.cend(), [](const auto &member) {
        member->readAll();
        return member->state() == QAbstractSocket::ConnectedState;
    });
    QCOMPARE(open, crowdLeft);
}

void TestStatusEndpoint::connectionCloseIsHonoured_data()
{
    QTest::addColumn<QByteArray>("connection"); // the request's Connection field; null: none
    QTest::addColumn<bool>("closes");

    QTest::newRow("close") << "close"_ba << true;
    QTest::newRow("letter case") << "Close"_ba << true;
    // The field is a list, so "close" has to be found among other words and, as the row above
    // shows, in any letter case.
    QTest::newRow("among others") << "keep-alive, close"_ba << true;
    QTest::newRow("keep-alive") << "keep-alive"_ba << false;
    QTest::newRow("none") << QByteArray() << false;
}

// The answer comes whole, then the connection closes; long before any deadline.
void TestStatusEndpoint::connectionCloseIsHonoured()
{
    QFETCH(QByteArray, connection);
    QFETCH(bool, closes);
    // Both limits are a minute, so a close within the wait can only come from the request's own
    // field.
    const auto endpoint = started({}, {.connectionLifetime = 60s, .requestTimeout = 60s});
    const auto socket = connectTo(endpoint->port());
    QVERIFY(socket);
    socket->write(statusRequest(false, connection));
    const QByteArray answer = awaitAnswer(*socket);
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    // Searched in lower case and with the line ends on both sides, so that it matches a whole
    // header line. It must also be absent when the connection stays open.
    QCOMPARE(answer.toLower().contains("\r\nconnection: close\r\n"), closes);
    if (closes) {
        QVERIFY(closedByServer(*socket));
        return;
    }
    // When no close was asked for, the same connection has to take another request.
    socket->write(StatusRequest);
    QVERIFY(awaitAnswer(*socket).startsWith("HTTP/1.1 200"));
}

void TestStatusEndpoint::badAddressThrows_data()
{
    QTest::addColumn<QString>("address");
    // Each row is close to a valid address. Ports must be plain digits up to 65535, an IPv6
    // address needs its brackets, since the port's colon couldn't be told apart otherwise, and
    // names such as localhost aren't looked up. A blank is an error too, unlike the empty string,
    // which switches the endpoint off.
    QTest::newRow("no port") << u"127.0.0.1"_s;
    QTest::newRow("empty port") << u"127.0.0.1:"_s;
    QTest::newRow("port too large") << u"127.0.0.1:65536"_s;
    QTest::newRow("port with a sign") << u"127.0.0.1:+80"_s;
    QTest::newRow("port not a number") << u"127.0.0.1:http"_s;
    QTest::newRow("host name") << u"localhost:9142"_s;
    QTest::newRow("no host") << u":9142"_s;
    QTest::newRow("IPv6 without brackets") << u"::1:9142"_s;
    QTest::newRow("IPv4 in brackets") << u"[127.0.0.1]:9142"_s;
    QTest::newRow("brackets not closed") << u"[::1:9142"_s;
    QTest::newRow("five parts") << u"1.2.3.4.5:9142"_s;
    QTest::newRow("blank") << u" "_s;
}

void TestStatusEndpoint::badAddressThrows()
{
    QFETCH(QString, address);
    // The callbacks only fill the constructor; start() has to fail before any request could call
    // them.
    StatusEndpoint endpoint([](OpenMetricsWriter::Format) { return QByteArray(); },
                            [] { return QJsonObject(); });
    try {
        endpoint.start(address, {});
        // Reached only if start() accepted the address; QFAIL then records the failure and leaves
        // the test.
        QFAIL("no exception");
    } catch (const Error &error) {
        // The address must appear in quotes, so that even the blank one can be seen in the
        // message.
        QVERIFY2(error.message().contains(u'"' + address + u'"'), qPrintable(error.message()));
    }
    // A failed start must not leave a half-open endpoint behind.
    QVERIFY(!endpoint.isListening());
}

void TestStatusEndpoint::busyPortThrows()
{
    // Holds a port chosen by the system for the whole test, so start() meets a valid address that
    // is already taken.
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    const QString address = u"127.0.0.1:%1"_s.arg(occupant.serverPort());
    StatusEndpoint endpoint([](OpenMetricsWriter::Format) { return QByteArray(); },
                            [] { return QJsonObject(); });
    try {
        endpoint.start(address, {});
        QFAIL("no exception");
    } catch (const Error &error) {
        // The system's refusal has to come out as an Error that names the address, just like a
        // badly written one.
        QVERIFY2(error.message().contains(address), qPrintable(error.message()));
    }
    QVERIFY(!endpoint.isListening());
    QCOMPARE(endpoint.port(), 0);
}

void TestStatusEndpoint::emptyAddressLeavesItOff()
{
    const auto endpoint = started();
    QVERIFY(endpoint->isListening());
    // Remembered now because port() goes back to 0 when the endpoint is switched off.
    const quint16 oldPort = endpoint->port();
    // Begins after the first start, whose note would otherwise be counted; switching off must be
    // silent.
    StderrCapture log;
    // Calling start() on a running endpoint replaces its old state: the empty address closes the
    // port that was open.
    endpoint->start(QString(), {});
    QVERIFY(!endpoint->isListening());
    QCOMPARE(endpoint->port(), 0);
    QVERIFY(log.lines().isEmpty());
    // The old port must refuse connections, which fetch() reports as 0.
    QCOMPARE(fetch(oldPort, "GET", u"/status"_s).status, 0);
}

void TestStatusEndpoint::stopClosesConnections()
{
    StderrCapture log;
    const auto endpoint = started();
    // A loopback endpoint without token is no warning, only the note where it listens.
    QCOMPARE(log.lines().size(), 1);
    // The note repeats the address as it was given, with port 0, and not the port the system
    // picked.
    QVERIFY2(log.lines()[0].contains(u"Status endpoint listens on 127.0.0.1:0"_s),
             qPrintable(log.lines()[0]));
    const auto socket = connectTo(endpoint->port());
    QVERIFY(socket);
    socket->write(StatusRequest);
    // The answer proves that the endpoint holds this connection, so the close seen below is the
    // work of stop() and not of a client still waiting to be taken.
    QVERIFY(awaitAnswer(*socket).startsWith("HTTP/1.1 200"));
    endpoint->stop();
    // Listening ends at once, whereas the client learns of the close only through the event loop,
    // hence the wait on the next line.
    QVERIFY(!endpoint->isListening());
    QVERIFY(closedByServer(*socket));
}

// Supplies the QCoreApplication whose event loop drives both the endpoint and the test's sockets,
// without a GUI.
QTEST_GUILESS_MAIN(TestStatusEndpoint)
#include "tst_statusendpoint.moc"
