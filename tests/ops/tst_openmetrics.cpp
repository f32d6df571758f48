/*
 * Each test page is built by a callback that fills a fresh OpenMetricsWriter, and the finished
 * text is checked in two ways. Small pages are compared byte for byte with literals, which pins
 * names, escapes and number forms. Whole pages go through a temporary file to a Python checker
 * script run as a separate process, whose exit code is the verdict and whose JSON output lists the
 * families it read. The same callbacks serve both output formats, so a page added to the parser
 * table is checked in each of them.
 */
#include "ops/OpenMetrics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

using Labels = OpenMetricsWriter::Labels;
using Format = OpenMetricsWriter::Format;
using Write = std::function<void(OpenMetricsWriter &)>;

// The writer lives for this one call, so no page carries anything over from another. text() is
// called once, after the callback has added its families, and an untouched OpenMetrics writer
// still gives "# EOF\n".
QByteArray written(const Write &write, Format format = Format::OpenMetrics)
{
    OpenMetricsWriter writer(format);
    write(writer);
    return writer.text();
}

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A scrape as the server gives it: pools by state, requests by kind and result, a latency
// histogram per transport, the build.
void realisticMix(OpenMetricsWriter &writer)
{
    writer.info(u"rolvan_build"_s, u"The running build."_s,
                {{u"version"_s, u"1.0.0.1"_s}, {u"qt"_s, u"6.4.2"_s}});
    // Three pools by three states give nine samples in this order: index 0 to 2 for the first
    // pool, 3 to 5 for the second, 6 to 8 for the third. parserReadsBackWhatWasWritten relies on
    // index 6 being the free count of the pool with quotes in its name.
    QList<OpenMetricsWriter::Sample> entries;
    for (const QString &pool : {u"Diablo2"_s, u"Steam"_s, u"War3 \"Frozen\""_s}) {
        entries.append({{{u"pool"_s, pool}, {u"state"_s, u"free"_s}}, 12});
        entries.append({{{u"pool"_s, pool}, {u"state"_s, u"held"_s}}, 3});
        entries.append({{{u"pool"_s, pool}, {u"state"_s, u"off"_s}}, 0});
    }
    writer.gauge(u"rolvan_pool_entries"_s, u"Entries of each pool by state."_s, entries);
    writer.gauge(u"rolvan_uptime_seconds"_s, u"Seconds since the start."_s, {{{}, 3600.25}});
    writer.counter(u"rolvan_requests"_s, u"Requests handled, by command and result."_s,
                   {{{{u"command"_s, u"query"_s}, {u"result"_s, u"ok"_s}}, 1200},
                    {{{u"command"_s, u"query"_s}, {u"result"_s, u"denied"_s}}, 7},
                    {{{u"command"_s, u"clear"_s}, {u"result"_s, u"ok"_s}}, 1180}});
    // Counts are per bucket, not running totals, and there is one more of them than bounds: six
    // bounds, seven counts, the last for what lies above the highest bound. The udp series adds up
    // to 900 + 250 + 40 + 8 + 2 = 1200 and the websocket one to 14.
    writer.histogram(u"rolvan_reply_seconds"_s, u"Time from receipt to reply."_s,
                     {0.0005, 0.001, 0.005, 0.01, 0.1, 1},
                     {{{{u"transport"_s, u"udp"_s}}, {900, 250, 40, 8, 2, 0, 0}, 0.81},
                      {{{u"transport"_s, u"websocket"_s}}, {0, 10, 3, 0, 0, 0, 1}, 2.5}});
    // A family without samples still counts as a family for the parser, which makes it the sixth
    // on this page.
    writer.counter(u"rolvan_update_checks"_s, u"Update checks; none yet."_s, {});
}

// The families the format's reference parser reads from `text`; empty with `error` set when it
// refuses.
QJsonArray parsedFamilies(const QByteArray &text, QString &error,
                          Format format = Format::OpenMetrics)
{
    // Debian's interpreter, the one python3-prometheus-client installs for.
    const QString python = u"/usr/bin/python3"_s;
    // The file is removed when this object goes out of scope, so it has to stay alive until the
    // script has finished reading it by name.
    QTemporaryFile file;
    // The flush matters because another process opens the file: bytes left in Qt's write buffer
    // would be missing from the page it reads.
    if (!file.open() || file.write(text) != text.size() || !file.flush()) {
        error = u"cannot write %1"_s.arg(file.fileName());
        return {};
    }
    QProcess process;
    process.start(python,
                  {QString::fromUtf8(OPENMETRICS_CHECK_SCRIPT),
                   format == Format::OpenMetrics ? u"openmetrics"_s : u"text"_s, file.fileName()});
    // waitForFinished is also false when the interpreter could not be started or took longer than
    // 30 seconds, so a missing interpreter or script fails the test instead of skipping it.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // The newline between the two parts keeps `error` non-empty whatever they hold, and a
        // non-empty `error` is what the callers take as refusal.
        error = process.errorString() + u"\n"_s + QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    // An accepted page with no families gives an empty array too, so callers tell success from
    // refusal by `error` and not by the size of the result.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

// Gives the first family of that name, or an empty object. Lookups in an empty object yield
// undefined values that convert to empty strings, so a missing family shows up as a failed
// comparison and not as a crash.
QJsonObject family(const QJsonArray &families, const QString &name)
{
    for (const QJsonValue value : families) {
        if (value[u"name"_s].toString() == name)
            return value.toObject();
    }
    return {};
}

} // namespace

// The table of parserAccepts carries a callback and a format in its columns, and Qt Test stores
// column values by their metatype.
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(Format)

// The OpenMetrics writer: its exact text for small cases and the reference parser's verdict.
class TestOpenMetrics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs slots by name: it calls exactText_data first and then runs exactText once for
    // each row. A slot without a _data partner runs once.
    void exactText_data();
    void exactText();
    void parserAccepts_data();
    void parserAccepts();
    void parserReadsBackWhatWasWritten();
};

// The pages are already written while the table is built, so exactText itself only compares two
// byte arrays.
void TestOpenMetrics::exactText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("nothing") << written([](OpenMetricsWriter &) {}) << QByteArray("# EOF\n");
    QTest::newRow("gauge without labels") << written([](OpenMetricsWriter &w) {
        w.gauge(u"up"_s, u"Up."_s, {{{}, 1}});
    }) << QByteArray("# TYPE up gauge\n# HELP up Up.\nup 1\n# EOF\n");
    // Labels come out in the order given, not sorted, and samples keep the order of the list.
    QTest::newRow("labels in order")
        << written([](OpenMetricsWriter &w) {
               w.gauge(u"e"_s, u"E."_s,
                       {{{{u"pool"_s, u"Steam"_s}, {u"state"_s, u"free"_s}}, 4},
                        {{{u"pool"_s, u"Steam"_s}, {u"state"_s, u"held"_s}}, 2}});
           })
        << QByteArray("# TYPE e gauge\n# HELP e E.\ne{pool=\"Steam\",state=\"free\"} 4\n"
                      "e{pool=\"Steam\",state=\"held\"} 2\n# EOF\n");
    // In OpenMetrics, help texts and label values are escaped alike: backslash, double quote and
    // line feed each become a two-character sequence, so a line feed never splits a line of the
    // page.
    QTest::newRow("escaped label value and help")
        << written([](OpenMetricsWriter &w) {
               w.gauge(u"g"_s, u"Back\\slash \"quoted\"\nsecond line"_s,
                       {{{{u"name"_s, u"a\\b\"c\nd"_s}}, 0}});
           })
        << QByteArray("# TYPE g gauge\n# HELP g Back\\\\slash \\\"quoted\\\"\\nsecond line\n"
                      "g{name=\"a\\\\b\\\"c\\nd\"} 0\n# EOF\n");
    // The expected bytes come straight from this source file, so the row holds only while the file
    // is saved as UTF-8.
    QTest::newRow("non-ASCII as UTF-8") << written([](OpenMetricsWriter &w) {
        w.gauge(u"g"_s, u"Größe"_s, {{{{u"p"_s, u"열쇠"_s}}, 1}});
    }) << QByteArray("# TYPE g gauge\n# HELP g Größe\ng{p=\"열쇠\"} 1\n# EOF\n");
    // Whole values have no decimal point, even 12345678901, while very small and very large ones
    // take an exponent of at least two digits: 1e-5 becomes 1e-05. Infinities are written with
    // their sign, +Inf and -Inf.
    QTest::newRow("numbers") << written([](OpenMetricsWriter &w) {
        w.gauge(u"n"_s, u"N."_s,
                {{{{u"v"_s, u"a"_s}}, -2},
                 {{{u"v"_s, u"b"_s}}, 0.1},
                 {{{u"v"_s, u"c"_s}}, 1e-5},
                 {{{u"v"_s, u"d"_s}}, 12345678901.0},
                 {{{u"v"_s, u"e"_s}}, 1e300},
                 {{{u"v"_s, u"f"_s}}, Infinity},
                 {{{u"v"_s, u"g"_s}}, -Infinity},
                 {{{u"v"_s, u"h"_s}}, NaN}});
    })
                             << QByteArray(
                                    "# TYPE n gauge\n# HELP n N.\nn{v=\"a\"} -2\nn{v=\"b\"} 0.1\n"
                                    "n{v=\"c\"} 1e-05\nn{v=\"d\"} 12345678901\nn{v=\"e\"} 1e+300\n"
                                    "n{v=\"f\"} +Inf\nn{v=\"g\"} -Inf\nn{v=\"h\"} NaN\n# EOF\n");
    // Only the sample line gets the suffix; the TYPE and HELP lines keep the bare family name.
    QTest::newRow("counter samples end in _total")
        << written([](OpenMetricsWriter &w) {
               w.counter(u"requests"_s, u"Requests."_s, {{{{u"result"_s, u"ok"_s}}, 5}});
           })
        << QByteArray("# TYPE requests counter\n# HELP requests Requests.\n"
                      "requests_total{result=\"ok\"} 5\n# EOF\n");
    // With an empty help text the HELP line stays and ends in the space after the name.
    QTest::newRow("empty family keeps its metadata")
        << written([](OpenMetricsWriter &w) { w.counter(u"c"_s, QString(), {}); })
        << QByteArray("# TYPE c counter\n# HELP c \n# EOF\n");
    // The writer turns per-bucket counts into running totals: 2, 3, 1 becomes 2, 2 + 3 = 5 and 5 +
    // 1 = 6. The +Inf bucket therefore equals h_count.
    QTest::newRow("histogram buckets add up")
        << written([](OpenMetricsWriter &w) {
               w.histogram(u"h"_s, u"H."_s, {0.1, 1}, {{{}, {2, 3, 1}, 4.5}});
           })
        << QByteArray("# TYPE h histogram\n# HELP h H.\nh_bucket{le=\"0.1\"} 2\n"
                      "h_bucket{le=\"1\"} 5\nh_bucket{le=\"+Inf\"} 6\nh_sum 4.5\nh_count 6\n"
                      "# EOF\n");
    // The `le` label follows the labels of the series, and one series is written in full, buckets,
    // sum and count, before the next begins. The running total starts again at zero: udp gives 1
    // and 1, ws gives 0 and 2.
    QTest::newRow("histogram series with labels")
        << written([](OpenMetricsWriter &w) {
               w.histogram(u"h"_s, u"H."_s, {1},
                           {{{{u"t"_s, u"udp"_s}}, {1, 0}, 0.5}, {{{u"t"_s, u"ws"_s}}, {0, 2}, 7}});
           })
        << QByteArray("# TYPE h histogram\n# HELP h H.\nh_bucket{t=\"udp\",le=\"1\"} 1\n"
                      "h_bucket{t=\"udp\",le=\"+Inf\"} 1\nh_sum{t=\"udp\"} 0.5\n"
                      "h_count{t=\"udp\"} 1\nh_bucket{t=\"ws\",le=\"1\"} 0\n"
                      "h_bucket{t=\"ws\",le=\"+Inf\"} 2\nh_sum{t=\"ws\"} 7\nh_count{t=\"ws\"} 2\n"
                      "# EOF\n");
    // An info family has no value of its own: its facts are the labels, and the sample is a
    // constant 1 under the name with _info added.
    QTest::newRow("info")
        << written([](OpenMetricsWriter &w) {
               w.info(u"build"_s, u"Build."_s, {{u"version"_s, u"1.0"_s}});
           })
        << QByteArray("# TYPE build info\n# HELP build Build.\nbuild_info{version=\"1.0\"} 1\n"
                      "# EOF\n");

    // The Prometheus text format: no end mark, counters and info named by their samples, no info
    // type, quotes in help texts as they are.
    QTest::newRow("text: nothing")
        << written([](OpenMetricsWriter &) {}, Format::PrometheusText) << QByteArray("");
    // Here TYPE and HELP carry the name with _total, the same as the sample, unlike in the
    // OpenMetrics rows above.
    QTest::newRow("text: counter")
        << written(
               [](OpenMetricsWriter &w) {
                   w.counter(u"c"_s, u"C."_s, {{{}, 5}});
               },
               Format::PrometheusText)
        << QByteArray("# TYPE c_total counter\n# HELP c_total C.\nc_total 5\n");
    QTest::newRow("text: info is a gauge")
        << written(
               [](OpenMetricsWriter &w) {
                   w.info(u"build"_s, u"Build."_s, {{u"version"_s, u"1.0"_s}});
               },
               Format::PrometheusText)
        << QByteArray("# TYPE build_info gauge\n# HELP build_info Build.\n"
                      "build_info{version=\"1.0\"} 1\n");
    // The same input as in the OpenMetrics escape row. The quotes stay bare in the help text but
    // are still escaped in the label value, where a bare quote would end the value.
    QTest::newRow("text: escapes")
        << written(
               [](OpenMetricsWriter &w) {
                   w.gauge(u"g"_s, u"Back\\slash \"quoted\"\nsecond line"_s,
                           {{{{u"name"_s, u"a\\b\"c\nd"_s}}, 0}});
               },
               Format::PrometheusText)
        << QByteArray("# TYPE g gauge\n# HELP g Back\\\\slash \"quoted\"\\nsecond line\n"
                      "g{name=\"a\\\\b\\\"c\\nd\"} 0\n");
}

void TestOpenMetrics::exactText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(text, expected);
}

void TestOpenMetrics::parserAccepts_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<Format>("format");
    // Six pages, each run in both formats, make twelve rows. A name is a plain C string because
    // addRow formats it with %s.
    const QList<std::pair<const char *, Write>> pages{
        {"nothing",
         [](OpenMetricsWriter &) {
         }},
        {"realistic mix", realisticMix},
        {"escapes",
         [](OpenMetricsWriter &w) {
             // The label value holds characters that mean something outside quotes, and even the
             // text of the end mark; the parser must take all of it as data.
             w.gauge(u"g"_s, u"\\ \" \n {} = ,"_s, {{{{u"a"_s, u"\\\"\n{},=# EOF"_s}}, 1}});
         }},
        {"special numbers",
         [](OpenMetricsWriter &w) {
             w.gauge(u"g"_s, u"G."_s,
                     {{{{u"v"_s, u"a"_s}}, NaN},
                      {{{u"v"_s, u"b"_s}}, Infinity},
                      {{{u"v"_s, u"c"_s}}, -Infinity},
                      {{{u"v"_s, u"d"_s}}, 1e-300},
                      {{{u"v"_s, u"e"_s}}, 1e300},
                      {{{u"v"_s, u"f"_s}}, -0.0}});
         }},
        {"empty families",
         [](OpenMetricsWriter &w) {
             w.gauge(u"g"_s, QString(), {});
             w.counter(u"c"_s, u"C."_s, {});
             w.histogram(u"h"_s, u"H."_s, {1, 2}, {});
         }},
        {"histogram without bounds",
         [](OpenMetricsWriter &w) {
             // With no bounds the one count belongs to the +Inf bucket, so the histogram still has
             // a bucket line.
             w.histogram(u"h"_s, u"H."_s, {}, {{{}, {4}, 2}});
         }},
    };
    for (const auto &[name, write] : pages) {
        QTest::addRow("OpenMetrics: %s", name) << write << Format::OpenMetrics;
        QTest::addRow("text: %s", name) << write << Format::PrometheusText;
    }
}

void TestOpenMetrics::parserAccepts()
{
    QFETCH(Write, write);
    QFETCH(Format, format);
    // Kept in a variable so that a failure can print the refused page next to the parser's
    // message.
    const QByteArray text = written(write, format);
    QString error;
    parsedFamilies(text, error, format);
    QVERIFY2(error.isEmpty(), qPrintable(error + u"\n"_s + QString::fromUtf8(text)));
}

void TestOpenMetrics::parserReadsBackWhatWasWritten()
{
    QString error;
    const QJsonArray families = parsedFamilies(written(realisticMix), error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // This count also shows that the family without samples is there, since asking a missing
    // family for its samples would give zero as well.
    QCOMPARE(families.size(), 6);

    const QJsonObject entries = family(families, u"rolvan_pool_entries"_s);
    QCOMPARE(entries[u"type"_s].toString(), u"gauge"_s);
    QCOMPARE(entries[u"help"_s].toString(), u"Entries of each pool by state."_s);
    // Index 6 is the first sample of the third pool, with state free and value 12. Its name must
    // come back with bare quotes, so this checks escaping and unescaping together.
    const QJsonObject quoted = entries[u"samples"_s][6].toObject();
    QCOMPARE(quoted[u"labels"_s][u"pool"_s].toString(), u"War3 \"Frozen\""_s);
    // The script hands values over as strings, so the 12 that was written is read back as "12.0".
    QCOMPARE(quoted[u"value"_s].toString(), u"12.0"_s);

    const QJsonObject requests = family(families, u"rolvan_requests"_s);
    QCOMPARE(requests[u"type"_s].toString(), u"counter"_s);
    // The parser names the family without the suffix and the sample with it.
    QCOMPARE(requests[u"samples"_s][0][u"name"_s].toString(), u"rolvan_requests_total"_s);

    const QJsonArray reply = family(families, u"rolvan_reply_seconds"_s)[u"samples"_s].toArray();
    // Two series, each with seven buckets (six bounds and +Inf) plus a sum and a count, make 18
    // samples.
    QCOMPARE(reply.size(), 2 * (7 + 2));
    // The udp series comes first, so index 6 is its last bucket, whose running total is the whole
    // 1200.
    QCOMPARE(reply[6][u"labels"_s][u"le"_s].toString(), u"+Inf"_s);
    QCOMPARE(reply[6][u"value"_s].toString(), u"1200.0"_s);

    const QJsonObject build = family(families, u"rolvan_build"_s);
    QCOMPARE(build[u"type"_s].toString(), u"info"_s);
    QCOMPARE(build[u"samples"_s][0][u"labels"_s][u"version"_s].toString(), u"1.0.0.1"_s);

    QCOMPARE(family(families, u"rolvan_update_checks"_s)[u"samples"_s].toArray().size(), 0);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestOpenMetrics)
#include "tst_openmetrics.moc"
