/*
 * A KeyService on a temporary folder and an Operations object that watches it are built anew for
 * each test. Requests are handed straight to the service's handler, and their effect is then read
 * from outside: over HTTP from /metrics and /status, from the exhaustion signal, or from the
 * report log. Metrics pages pass through an external parser before any value is compared, so a
 * malformed page fails as well as a wrong number. The tests on unreadable files check that the
 * store's state follows the file, both when it becomes unreadable while running and when it is so
 * at the start.
 */
#include "KeyListText.h"
#include "StderrCapture.h"
#include "TestFiles.h"
#include "common/StoredText.h"
#include "ops/Operations.h"
#include "ops/ReportLog.h"
#include "service/KeyService.h"
#include "service/Protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;

// The service's events reach the report log, the metrics page, the status page and the "pool
// exhausted" notice; the pages are read over HTTP on loopback as a scraper reads them.
class TestOperations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before and cleanup after each test function, and for each row of a table,
    // so no test sees entries held by another.
    void init();
    void cleanup();
    void metricsAfterHandOutDenialAndRelease();
    void newerVersionIsAMetric();
    void statusNamesPoolsAndEndpoints();
    void exhaustionNoticeCarriesTheCounts();
    void statusKeepsTheLastDenials();
    void reportLogGetsEveryEvent();
    void fileThatCannotBeReadIsAState_data();
    void fileThatCannotBeReadIsAState();
    void startsWithAFileThatCannotBeRead_data();
    void startsWithAFileThatCannotBeRead();

private:
    // Sends one request with DiabloPath on behalf of the client at `ip`. The answer is not looked
    // at; tests read the effect elsewhere.
    void ask(const QString &command, const QString &ip);
    // Fetches a page from the status port. Without `accept` no Accept header is set by hand.
    QByteArray get(const QString &path, const QByteArray &accept = {});
    // The "store" member of /status, as the endpoint answers it.
    QJsonObject storeStatus();
    // "name{label=value,...}" -> value, as the reference parser of the format read the page.
    QHash<QString, double> parsedMetrics(OpenMetricsWriter::Format format);

    // The order of these members matters: they are destroyed from last to first, so Operations
    // goes before the service it refers to, and the folder goes last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KeyService> m_service;
    std::unique_ptr<Operations> m_operations;
};

namespace {

// A query with this path takes one entry from Diablo2 and one from Diablo2_Exp, as the report log
// test shows.
const QString DiabloPath = u"C:\\Games\\Diablo II\\Diablo II.exe"_s;

} // namespace

// Sets up a stock that runs dry quickly: Diablo2 has one free entry and one that is off,
// Diablo2_Exp two free ones and Steam one. The second client to ask is therefore already denied.
void TestOperations::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Port 0 lets the system pick a free port, so that tests running side by side don't collide.
    // The port in use is then asked from statusPort().
    writeFile(m_dir->filePath(u"cdset.ini"_s),
              "[setup]\nrandom_key=0\n[status]\naddress=127.0.0.1:0\n");
    // The names in angle brackets stand for keys and are put into their stored form with
    // DefaultStoreKey before the file is written.
    writeFile(m_dir->filePath(u"List.ini"_s),
              withStoredTexts(DefaultStoreKey, u"[Diablo2]\n<base-1>=1\n<base-2>=0\n"
                                               u"[Diablo2_Exp]\n<exp-1>=1\n<exp-2>=1\n"
                                               u"[Steam]\n<acc-1>_1=<pw-1>\n"_s)
                  .toUtf8());
    m_service = std::make_unique<KeyService>(m_dir->path());
    m_operations = std::make_unique<Operations>(*m_service, m_dir->path());
    m_operations->start();
    // A port of 0 here would mean that nothing listens, and every page read later would fail for a
    // less obvious reason.
    QVERIFY(m_operations->statusPort() != 0);
}

// Operations holds a reference to the service, so it has to go first. The folder stays until the
// next init replaces it, by which time nobody uses it.
void TestOperations::cleanup()
{
    m_operations.reset();
    m_service.reset();
}

// Goes past the sockets, so the service need not be started. The text must be a valid request,
// since the result of read() is dereferenced without a test.
void TestOperations::ask(const QString &command, const QString &ip)
{
    m_service->handler().Process_Cdkey(*TRecvData::read(
        ServiceStatus::Endpoint::Udp,
        Protocol::compactJson({{u"command"_s, command}, {u"ip"_s, ip}, {u"path"_s, DiabloPath}})));
}

QByteArray TestOperations::get(const QString &path, const QByteArray &accept)
{
    QNetworkAccessManager network;
    QNetworkRequest request(
        QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_operations->statusPort()).arg(path)));
    if (!accept.isNull())
        request.setRawHeader("Accept", accept);
    QNetworkReply *reply = network.get(request);
    // The spy has to exist before the event loop runs, or it could miss the signal.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // wait() runs the event loop, which the exchange needs to make progress. A reply that has
    // already finished would not signal again, and waiting for it would cost the full ten seconds.
    if (!reply->isFinished())
        finished.wait(10000);
    // The reply is deleted only once control is back in an event loop, so reading from it below is
    // still valid.
    reply->deleteLater();
    // A failed request only warns; the caller gets whatever was read, often nothing, and fails at
    // its own comparison.
    if (reply->error() != QNetworkReply::NoError)
        qWarning() << reply->errorString();
    return reply->readAll();
}

// If the page cannot be read or parsed the object is empty, and its "readable" is then undefined,
// which equals neither true nor false.
QJsonObject TestOperations::storeStatus()
{
    return QJsonDocument::fromJson(get(u"/status"_s)).object()[u"store"_s].toObject();
}

// Returns an empty hash on any failure, with the checker's output as a warning. Callers must tell
// that from a page with values, either by isEmpty() or by a default that no metric would have.
QHash<QString, double> TestOperations::parsedMetrics(OpenMetricsWriter::Format format)
{
    const bool openMetrics = format == OpenMetricsWriter::Format::OpenMetrics;
    QTemporaryFile page;
    if (!page.open())
        return {};
    // The Accept header is what chooses the format of the page.
    page.write(get(u"/metrics"_s, openMetrics ? "application/openmetrics-text" : "text/plain"));
    // Closing writes out the buffer so that the other processes see the whole page; the file
    // itself remains until `page` is destroyed.
    page.close();
    // Prometheus' own checker, where Debian's package (or its promtool alone) is installed.
    if (const QString promtool = QStandardPaths::findExecutable(u"promtool"_s);
        !openMetrics && !promtool.isEmpty()) {
        QProcess check;
        // promtool reads the page from standard input, unlike the script below, which is given the
        // file name.
        check.setStandardInputFile(page.fileName());
        check.start(promtool, {u"check"_s, u"metrics"_s});
        if (!check.waitForFinished(30000) || check.exitCode() != 0) {
            qWarning() << "promtool:" << check.readAllStandardOutput()
                       << check.readAllStandardError();
            return {};
        }
    }
    QProcess parser;
    // Debian's interpreter, the one python3-prometheus-client installs for.
    parser.start(u"/usr/bin/python3"_s,
                 {QString::fromUtf8(OPENMETRICS_CHECK_SCRIPT),
                  openMetrics ? u"openmetrics"_s : u"text"_s, page.fileName()});
    if (!parser.waitForFinished(30000) || parser.exitCode() != 0) {
        qWarning() << parser.readAllStandardError();
        return {};
    }
    QHash<QString, double> values;
    for (const QJsonValue family :
         QJsonDocument::fromJson(parser.readAllStandardOutput()).array()) {
        for (const QJsonValue sample : family[u"samples"_s].toArray()) {
            QStringList labels;
            const QJsonObject labelObject = sample[u"labels"_s].toObject();
            for (auto label = labelObject.begin(); label != labelObject.end(); ++label)
                labels.append(label.key() + u'=' + label.value().toString());
            // Sorting makes the key independent of the order of labels on the page, so expected
            // names must list their labels alphabetically: {pool=Diablo2,state=free}.
            labels.sort();
            const QString key = sample[u"name"_s].toString()
                                + (labels.isEmpty() ? QString() : u'{' + labels.join(u',') + u'}');
            // The script gives values as strings, hence the conversion by way of text.
            values.insert(key, sample[u"value"_s].toString().toDouble());
        }
    }
    return values;
}

// The first query takes the only free Diablo2 entry and one of the two in Diablo2_Exp. The second
// is denied, the release gives both entries back, and the last query takes them again. That leaves
// Diablo2 with 0 free, 1 held and 1 off, Diablo2_Exp with 1 free, one denial and two releases.
void TestOperations::metricsAfterHandOutDenialAndRelease()
{
    ask(u"query_cdkey"_s, u"10.0.0.2"_s);
    ask(u"query_cdkey"_s, u"10.0.0.3"_s);
    ask(u"clear_cdkey"_s, u"10.0.0.2"_s);
    ask(u"query_cdkey"_s, u"10.0.0.4"_s);

    // Many of these are zeros on purpose: a series must be on the page before its first event. The
    // count for query_cdkey stays 0 as well, although three queries ran, because ask() bypasses
    // the endpoints.
    const QList<std::pair<QString, double>> expected{
        {u"rolvan_pool_entries{pool=Diablo2,state=free}"_s, 0},
        {u"rolvan_pool_entries{pool=Diablo2,state=held}"_s, 1},
        {u"rolvan_pool_entries{pool=Diablo2,state=off}"_s, 1},
        {u"rolvan_pool_entries{pool=Diablo2_Exp,state=free}"_s, 1},
        {u"rolvan_pool_entries{pool=Steam,state=free}"_s, 1},
        {u"rolvan_pairs_free{pair=Diablo2}"_s, 0},
        {u"rolvan_pairs_free{pair=WarCraft3}"_s, 0},
        {u"rolvan_denials_total{pool=Diablo2}"_s, 1},
        {u"rolvan_denials_total{pool=Steam}"_s, 0},
        {u"rolvan_releases_total{reason=client_asked}"_s, 2},
        {u"rolvan_releases_total{reason=expiry}"_s, 0},
        {u"rolvan_messages_dropped_total{reason=queue_full}"_s, 0},
        {u"rolvan_messages_dropped_total{reason=oversize}"_s, 0},
        {u"rolvan_queue_depth"_s, 0},
        {u"rolvan_clients_alive"_s, 0},
        // The service is not started here: no endpoint listens, none failed.
        {u"rolvan_endpoint_up{endpoint=multicast}"_s, 0},
        {u"rolvan_endpoint_up{endpoint=websocket}"_s, 0},
        {u"rolvan_endpoint_errors_total{endpoint=udp}"_s, 0},
        {u"rolvan_update_available"_s, 0},
        {u"rolvan_request_duration_seconds_count"_s, 0},
        {u"rolvan_store_lock_wait_seconds_count"_s, 0},
        {u"rolvan_requests_total{command=query_cdkey}"_s, 0},
    };
    // Both formats, each read by its own reference parser, say the same.
    for (const auto format :
         {OpenMetricsWriter::Format::OpenMetrics, OpenMetricsWriter::Format::PrometheusText}) {
        const QHash<QString, double> metrics = parsedMetrics(format);
        // Without this check a page that was refused would be reported as a missing metric.
        QVERIFY(!metrics.isEmpty());
        for (const auto &[name, value] : expected) {
            // value() gives 0 for a missing key, which would pass for every expected zero, so
            // presence is checked first.
            QVERIFY2(metrics.contains(name), qPrintable(name));
            QCOMPARE(metrics.value(name), value);
        }
        // The version differs from build to build, so only the start of the key is matched. As
        // labels are sorted in the key, this holds while no label of that sample sorts before
        // "version".
        const auto build =
            std::find_if(metrics.keyBegin(), metrics.keyEnd(), [](const QString &key) {
                return key.startsWith(u"rolvan_build_info{version="_s);
            });
        QVERIFY(build != metrics.keyEnd());
    }
}

void TestOperations::newerVersionIsAMetric()
{
    m_operations->noteNewerVersion(u"9.0.0.0"_s);
    // The default of -1 keeps a missing metric apart from one that is 0.
    for (const auto format :
         {OpenMetricsWriter::Format::OpenMetrics, OpenMetricsWriter::Format::PrometheusText})
        QCOMPARE(parsedMetrics(format).value(u"rolvan_update_available"_s, -1), 1.0);
}

void TestOperations::statusNamesPoolsAndEndpoints()
{
    ask(u"query_cdkey"_s, u"10.0.0.2"_s);
    const QJsonObject status = QJsonDocument::fromJson(get(u"/status"_s)).object();
    QVERIFY(!status[u"version"_s].toString().isEmpty());
    QVERIFY(status[u"uptime_seconds"_s].isDouble());
    // Stays empty if the pool is not listed. The free count would then read as 0 and match, but
    // held and off would not.
    QJsonObject diablo;
    for (const QJsonValue pool : status[u"pools"_s].toArray()) {
        if (pool[u"pool"_s] == u"Diablo2"_s)
            diablo = pool.toObject();
    }
    QCOMPARE(diablo[u"free"_s].toInt(), 0);
    QCOMPARE(diablo[u"held"_s].toInt(), 1);
    QCOMPARE(diablo[u"off"_s].toInt(), 1);
    QStringList endpoints;
    for (const QJsonValue endpoint : status[u"endpoints"_s].toArray())
        endpoints.append(endpoint[u"endpoint"_s].toString());
    QCOMPARE(endpoints, (QStringList{u"multicast"_s, u"udp"_s, u"websocket"_s}));
    // Never a key in clear text, nor its stored form.
    const QByteArray page = get(u"/status"_s) + get(u"/metrics"_s);
    QVERIFY(!page.contains("base-1"));
    // The stored form is made with the same helper and key that init used for List.ini.
    QVERIFY(!page.contains(withStoredTexts(DefaultStoreKey, u"<base-1>"_s).toUtf8()));
}

void TestOperations::exhaustionNoticeCarriesTheCounts()
{
    QSignalSpy notices(m_operations.get(), &Operations::poolExhausted);
    ask(u"query_cdkey"_s, u"10.0.0.2"_s);
    ask(u"query_cdkey"_s, u"10.0.0.3"_s);
    ask(u"query_cdkey"_s, u"10.0.0.4"_s);
    // Two denials, one notice: the second finds the pool already reported as dry.
    QCOMPARE(notices.size(), 1);
    // The two numbers fit the pool at that moment, one entry held and one off.
    QCOMPARE(notices.at(0), (QVariantList{u"Diablo2"_s, 1, 1}));

    ask(u"clear_cdkey"_s, u"10.0.0.2"_s);
    ask(u"query_cdkey"_s, u"10.0.0.3"_s);
    ask(u"query_cdkey"_s, u"10.0.0.4"_s);
    QCOMPARE(notices.size(), 2);
}

void TestOperations::statusKeepsTheLastDenials()
{
    ask(u"query_cdkey"_s, u"10.0.0.2"_s);
    ask(u"query_cdkey"_s, u"10.0.0.3"_s);
    ask(u"query_cdkey"_s, u"10.0.0.4"_s);
    // Parsing with ServiceState::fromJson checks that what the endpoint writes can be read back
    // into the type that describes it.
    const std::optional<ServiceState> state =
        ServiceState::fromJson(QJsonDocument::fromJson(get(u"/status"_s)).object());
    QVERIFY(state);
    QStringList denied;
    for (const UsageEvent &denial : state->recentDenials) {
        QCOMPARE(denial.kind, UsageEvent::Kind::Denial);
        QCOMPARE(denial.pool, u"Diablo2"_s);
        denied.append(denial.clientIp);
    }
    QCOMPARE(denied, (QStringList{u"10.0.0.3"_s, u"10.0.0.4"_s}));

    // A storm of denials keeps only the latest, oldest first.
    UsageEvent denial;
    denial.time = QDateTime::currentDateTimeUtc();
    denial.kind = UsageEvent::Kind::Denial;
    denial.pool = u"Steam"_s;
    for (int pc = 1; pc <= ServiceState::RecentDenials + 5; ++pc) {
        denial.clientIp = u"10.0.1.%1"_s.arg(pc);
        m_operations->noteUsage(denial);
    }
    const QList<UsageEvent> kept = m_operations->liveState().recentDenials;
    QCOMPARE(kept.size(), ServiceState::RecentDenials);
    QCOMPARE(kept.constFirst().clientIp, u"10.0.1.6"_s);
    // 205 is RecentDenials + 5 written out, so this literal has to change along with that
    // constant.
    QCOMPARE(kept.constLast().clientIp, u"10.0.1.205"_s);
}

void TestOperations::reportLogGetsEveryEvent()
{
    ask(u"query_cdkey"_s, u"10.0.0.2"_s);
    ask(u"query_cdkey"_s, u"10.0.0.3"_s);
    ask(u"clear_cdkey"_s, u"10.0.0.2"_s);
    m_operations->stop(); // writes what has gathered

    QStringList kinds;
    for (const UsageEvent &event : readReport(m_dir->path(), 1, QDateTime::currentDateTime()))
        kinds.append(u"%1 %2"_s.arg(int(event.kind)).arg(event.pool));
    // The numbers are the values of UsageEvent::Kind: 0 for a hand-out, 1 for a release, 2 for a
    // denial. Hand-out and release are logged once per pool, but the denial only for Diablo2, the
    // pool that had run out. Changing the order of the enum would break this comparison.
    QCOMPARE(kinds, (QStringList{u"0 Diablo2"_s, u"0 Diablo2_Exp"_s, u"2 Diablo2"_s, u"1 Diablo2"_s,
                                 u"1 Diablo2_Exp"_s}));
}

void TestOperations::fileThatCannotBeReadIsAState_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("List.ini") << u"List.ini"_s;
    QTest::newRow("cdset.ini") << u"cdset.ini"_s;
}

// Goes from readable to unreadable and back with the same running objects, so the state has to
// follow the file without a restart.
void TestOperations::fileThatCannotBeReadIsAState()
{
    QFETCH(QString, file);
    // The -1 marks a metric that is missing or a page that was refused, so neither can pass for
    // "not readable", which is 0.
    const auto readable = [this] {
        return parsedMetrics(OpenMetricsWriter::Format::PrometheusText)
            .value(u"rolvan_store_readable"_s, -1);
    };
    QCOMPARE(storeStatus()[u"readable"_s], QJsonValue(true));
    QCOMPARE(readable(), 1.0);
    {
        // Unreadable only within this block; the checks after it expect the file to be readable
        // again.
        const UnreadableFile unreadable(m_dir->filePath(file));
        // Started before the first read of the unreadable file, so that the message which read
        // causes is caught.
        StderrCapture log;
        const QJsonObject store = storeStatus();
        QCOMPARE(store[u"readable"_s], QJsonValue(false));
        const QJsonArray problems = store[u"problems"_s].toArray();
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].toString().contains(m_dir->filePath(file)),
                 qPrintable(problems[0].toString()));
        QCOMPARE(readable(), 0.0);
        QVERIFY2(m_operations->summary().startsWith(u"Cannot read "_s + m_dir->filePath(file)),
                 qPrintable(m_operations->summary()));
        // Scraped again and again, it is told once.
        QCOMPARE(readable(), 0.0);
        // Several reads of the store lie between the start of the capture and this line, yet the
        // message may appear only once.
        QCOMPARE(log.lines().filter(u"Store : cannot read "_s + m_dir->filePath(file)).size(), 1);
    }
    QCOMPARE(storeStatus()[u"readable"_s], QJsonValue(true));
    // The problem must be gone from the list too, not merely outweighed by the flag.
    QCOMPARE(storeStatus()[u"problems"_s], QJsonValue(QJsonArray()));
    QCOMPARE(readable(), 1.0);
    QVERIFY2(m_operations->summary().startsWith(u"Serving: "_s),
             qPrintable(m_operations->summary()));
}

void TestOperations::startsWithAFileThatCannotBeRead_data()
{
    // The same two files, so a file added to that table is tested at the start as well.
    fileThatCannotBeReadIsAState_data();
}

void TestOperations::startsWithAFileThatCannotBeRead()
{
    QFETCH(QString, file);
    // The objects from init have already read the file, so they are dropped, in the order cleanup
    // uses, and built again once it is unreadable.
    m_operations.reset();
    m_service.reset();
    UnreadableFile unreadable(m_dir->filePath(file));
    m_service = std::make_unique<KeyService>(m_dir->path());
    m_operations = std::make_unique<Operations>(*m_service, m_dir->path());
    m_service->start();
    // Operations is not started here and serves no page, so its state is asked directly and not
    // over HTTP.
    QCOMPARE(m_operations->statusJson()[u"store"_s][u"readable"_s], QJsonValue(false));
    // The objects that started without the file must recover by themselves once it can be read.
    unreadable.restore();
    QCOMPARE(m_operations->statusJson()[u"store"_s][u"readable"_s], QJsonValue(true));
}

QTEST_GUILESS_MAIN(TestOperations)
#include "tst_operations.moc"
