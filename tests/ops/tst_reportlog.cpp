/*
 * Checks the daily usage log by driving a ReportLog in a temporary folder and comparing the files
 * it leaves with the events put in. The log takes its current time from a function, so a test
 * decides what day it is, and handOut() supplies events whose local times are stored as UTC.
 * record() only queues; flush(), a timer or the destructor writes, so a check for written events
 * has to follow one of these. Two readers serve the checks: entriesIn() is strict and marks a
 * broken line, while readReport(), itself under test, skips it.
 */
#include "StderrCapture.h"
#include "TestFiles.h"
#include "ops/ReportLog.h"
#include "store/Settings.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using Kind = UsageEvent::Kind;
using Reason = UsageEvent::Reason;

// The fixed today of these tests. Ages count back from it: 89 days earlier is 2025-10-18 and 90
// days earlier is 2025-10-17, the two sides of the 90-day limit.
const QDate Day(2026, 1, 15);

// The result is in the machine's own time zone, as the log's files are split by local date. Noon
// as the default keeps an event well away from midnight, where a small shift would move it to
// another day's file.
QDateTime localTime(QDate date, QTime time = QTime(12, 0))
{
    return QDateTime(date, time);
}

// Only time and entry vary, so a test can recognise an event by its entry alone. The time is
// stored in UTC, which means the log has to convert it back to local time before it can pick the
// file.
UsageEvent handOut(const QDateTime &local, const QString &entry)
{
    UsageEvent event;
    event.time = local.toUTC();
    event.kind = Kind::HandOut;
    event.pool = u"Diablo2"_s;
    event.clientIp = u"10.0.0.2"_s;
    event.entry = entry;
    return event;
}

// Builds the expected path independently of the log, for example report/2026-01-15.jsonl below the
// temporary folder. A change to the log's naming must be made here too.
QString reportFile(const QTemporaryDir &dir, QDate date)
{
    return dir.filePath(u"report/"_s + date.toString(u"yyyy-MM-dd") + u".jsonl"_s);
}

// The entries of the events in one day's file, in file order; every line must be an event.
QStringList entriesIn(const QString &path)
{
    QStringList entries;
    const QByteArray bytes = readFile(path);
    // No bytes means no events. Without this return an empty file would fall into the next check
    // and be reported as lacking its line end.
    if (bytes.isEmpty())
        return entries;
    // The placeholder makes the comparison in the calling test fail with a readable reason, since
    // no test uses such an entry.
    if (!bytes.endsWith('\n'))
        return {u"(no line end)"_s};
    // The last line end is cut off first, because split() would otherwise add an empty piece after
    // it: "A\nB\n" has to give two lines, not three. An empty line in the middle still counts and
    // shows up as no event.
    for (const QByteArray &line : bytes.chopped(1).split('\n')) {
        // A line that doesn't parse gives a null document, whose object() is empty, and an empty
        // object is no event. Bad JSON and foreign objects thus end in the same placeholder.
        const std::optional<UsageEvent> event =
            UsageEvent::fromJson(QJsonDocument::fromJson(line).object());
        entries.append(event ? event->entry : u"(no event)"_s);
    }
    return entries;
}

QStringList entriesOf(const QList<UsageEvent> &events)
{
    QStringList entries;
    for (const UsageEvent &event : events)
        entries.append(event.entry);
    return entries;
}

} // namespace

// The usage report log: the JSON form of an event, batched appends, one file per local date,
// retention, switching it off, reading back, and its setting.
class TestReportLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jsonForm_data();
    void jsonForm();
    void foreignObjectsAreNoEvents_data();
    void foreignObjectsAreNoEvents();

    void nothingIsWrittenUntilFlush();
    void timerWritesTheBatch();
    void destructionWritesTheBatch();
    void batchIsAppendedToTheFile();
    void eventsGoToTheFileOfTheirLocalDate();
    void failedWriteIsLoggedOnceAndDropsTheBatch_data();
    void failedWriteIsLoggedOnceAndDropsTheBatch();
    void appendAfterATornLineKeepsTheNewLine();

    void retentionAtStart_data();
    void retentionAtStart();
    void newDayRemovesTheFileThatLeftTheWindow();
    void zeroDaysWritesAndRemovesNothing();

    void readingSkipsTornAndForeignLines();
    void readingCoversTheLastDays();

    void setting_data();
    void setting();
};

void TestReportLog::jsonForm_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QByteArray>("json");

    // The fields shared by all rows. Their order doesn't matter, since jsonForm() compares parsed
    // objects and not text. A denial carries neither entry nor reason, a hand-out no reason, and a
    // release both.
    const QByteArray head = R"({"t":"2026-12-14T21:10:03.123Z","pool":"Diablo2","ip":"10.0.0.2",)";
    QTest::newRow("handout") << int(Kind::HandOut) << int(Reason::None)
                             << head + R"("event":"handout","entry":"535FBBDF"})";
    QTest::newRow("denial") << int(Kind::Denial) << int(Reason::None)
                            << head + R"("event":"denial"})";
    const QList<std::pair<Reason, const char *>> reasons{
        {Reason::ClientAsked, "client_asked"},
        {Reason::ClientSilent, "client_silent"},
        {Reason::Expiry, "expiry"},
        {Reason::Replaced, "replaced"},
        {Reason::OperatorReset, "operator_reset"},
        {Reason::OperatorDelete, "operator_delete"},
        {Reason::OperatorReleasedPc, "operator_released_pc"},
    };
    // One row for each reason, so a renamed word in the file format fails under its own name.
    // These words are what is stored on disk: changing one would make lines already written
    // unreadable as releases.
    for (const auto &[reason, name] : reasons)
        QTest::addRow("release, %s", name)
            << int(Kind::Release) << int(reason)
            << head + R"("event":"release","entry":"535FBBDF","reason":")" + name + R"("})";
}

void TestReportLog::jsonForm()
{
    QFETCH(int, kind);
    QFETCH(int, reason);
    QFETCH(QByteArray, json);

    UsageEvent event;
    event.time = QDateTime(QDate(2026, 12, 14), QTime(21, 10, 3, 123), Qt::UTC);
    event.kind = Kind(kind);
    event.pool = u"Diablo2"_s;
    event.clientIp = u"10.0.0.2"_s;
    // A denial has no entry in its JSON, so the event must have an empty one too, or the
    // comparison after reading back would fail.
    event.entry = event.kind == Kind::Denial ? QString() : u"535FBBDF"_s;
    event.reason = Reason(reason);

    const QJsonObject expected = QJsonDocument::fromJson(json).object();
    // A typing error in a row would parse to an empty object; this stops the test there instead of
    // at a puzzling mismatch further down.
    QVERIFY(!expected.isEmpty());
    // Both directions are checked against the same literal. Comparing only a round trip would miss
    // a mistake made alike in writing and reading.
    QCOMPARE(event.toJson(), expected);
    QCOMPARE(UsageEvent::fromJson(expected), event);

    // A local time is written as the same instant in UTC.
    UsageEvent local = event;
    local.time = event.time.toLocalTime();
    QCOMPARE(local.toJson(), expected);
}

void TestReportLog::foreignObjectsAreNoEvents_data()
{
    QTest::addColumn<QByteArray>("json");
    // Each row departs from a valid event in one respect, apart from the empty object, so a
    // failing row points to the check that is missing in fromJson().
    const auto row = [](const char *name, const char *json) {
        QTest::newRow(name) << QByteArray(json);
    };
    row("empty object", "{}");
    row("no time", R"({"event":"denial","pool":"Steam","ip":"10.0.0.2"})");
    row("time is no date", R"({"t":"yesterday","event":"denial","pool":"Steam","ip":"10.0.0.2"})");
    // Without the Z the time would mean a different instant in each time zone, so it is refused
    // rather than read as local.
    row("local time", R"({"t":"2026-12-14T21:10:03.123","event":"denial","pool":"Steam",)"
                      R"("ip":"10.0.0.2"})");
    row("unknown event", R"({"t":"2026-12-14T21:10:03.123Z","event":"borrow","pool":"Steam",)"
                         R"("ip":"10.0.0.2","entry":"a"})");
    row("pool is a number", R"({"t":"2026-12-14T21:10:03.123Z","event":"denial","pool":7,)"
                            R"("ip":"10.0.0.2"})");
    row("no ip", R"({"t":"2026-12-14T21:10:03.123Z","event":"denial","pool":"Steam"})");
    row("handout without entry", R"({"t":"2026-12-14T21:10:03.123Z","event":"handout",)"
                                 R"("pool":"Steam","ip":"10.0.0.2"})");
    row("release without reason", R"({"t":"2026-12-14T21:10:03.123Z","event":"release",)"
                                  R"("pool":"Steam","ip":"10.0.0.2","entry":"a"})");
    // "ClientAsked" is the enumerator's spelling; the file format has "client_asked", and only
    // that is accepted.
    row("release with unknown reason",
        R"({"t":"2026-12-14T21:10:03.123Z","event":"release","pool":"Steam","ip":"10.0.0.2",)"
        R"("entry":"a","reason":"ClientAsked"})");
}

void TestReportLog::foreignObjectsAreNoEvents()
{
    QFETCH(QByteArray, json);
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Makes sure the row reaches fromJson() as a real object. A row with broken JSON would
    // otherwise pass as an empty object without testing its own case.
    QVERIFY(document.isObject());
    QCOMPARE(UsageEvent::fromJson(document.object()), std::nullopt);
}

void TestReportLog::nothingIsWrittenUntilFlush()
{
    QTemporaryDir dir;
    // The last argument is the log's clock. It stands still here, so the result doesn't depend on
    // the day the test runs or on midnight passing meanwhile.
    ReportLog log(dir.path(), 90, nullptr, [] { return localTime(Day); });
    for (const QString &entry : {u"A"_s, u"B"_s, u"C"_s})
        log.record(handOut(localTime(Day), entry));
    // No event loop has run since the first record(), so the log's timer can't have fired; a file
    // here could only come from record() itself.
    QVERIFY(!QFileInfo::exists(reportFile(dir, Day)));

    log.flush();
    QCOMPARE(entriesIn(reportFile(dir, Day)), QStringList({u"A"_s, u"B"_s, u"C"_s}));
}

void TestReportLog::timerWritesTheBatch()
{
    QTemporaryDir dir;
    ReportLog log(dir.path(), 90, nullptr, [] { return localTime(Day); });
    log.record(handOut(localTime(Day), u"A"_s));
    log.record(handOut(localTime(Day), u"B"_s));
    QVERIFY(!QFileInfo::exists(reportFile(dir, Day)));
    // The retrying comparison runs the event loop, which the timer needs, and gives up after five
    // seconds by default. The log's write interval has to stay below that for this test to pass.
    QTRY_COMPARE(entriesIn(reportFile(dir, Day)), QStringList({u"A"_s, u"B"_s}));
}

void TestReportLog::destructionWritesTheBatch()
{
    QTemporaryDir dir;
    {
        // The inner block ends the log's life before the file is read. Neither flush() nor the
        // event loop runs, which leaves the destructor as the only one that can write A.
        ReportLog log(dir.path(), 90, nullptr, [] { return localTime(Day); });
        log.record(handOut(localTime(Day), u"A"_s));
    }
    QCOMPARE(entriesIn(reportFile(dir, Day)), QStringList({u"A"_s}));
}

void TestReportLog::batchIsAppendedToTheFile()
{
    QTemporaryDir dir;
    {
        ReportLog log(dir.path(), 90, nullptr, [] { return localTime(Day); });
        log.record(handOut(localTime(Day), u"A"_s));
        log.flush();
        log.record(handOut(localTime(Day), u"B"_s));
        // B is recorded but still waits, so the file must hold A alone.
        QCOMPARE(entriesIn(reportFile(dir, Day)), QStringList({u"A"_s}));
        log.flush();
        log.flush(); // nothing waits: the file stays as it is
        QCOMPARE(entriesIn(reportFile(dir, Day)), QStringList({u"A"_s, u"B"_s}));
    }
    // A later start appends as well.
    ReportLog log(dir.path(), 90, nullptr, [] { return localTime(Day); });
    log.record(handOut(localTime(Day), u"C"_s));
    log.flush();
    QCOMPARE(entriesIn(reportFile(dir, Day)), QStringList({u"A"_s, u"B"_s, u"C"_s}));
}

void TestReportLog::eventsGoToTheFileOfTheirLocalDate()
{
    QTemporaryDir dir;
    const QDate nextDay = Day.addDays(1);
    QDateTime now = localTime(Day, QTime(23, 59, 59));
    // The clock is captured by reference, so assigning to now moves the log's time while the log
    // lives on.
    ReportLog log(dir.path(), 90, nullptr, [&now] { return now; });

    // Both events wait in one batch and are written when the clock already shows the next day.
    // "before" must still land in the file of Day: the event's own time decides, not the time of
    // the write.
    log.record(handOut(localTime(Day, QTime(23, 59, 59, 500)), u"before"_s));
    now = localTime(nextDay, QTime(0, 0, 0, 200));
    log.record(handOut(now, u"after"_s));
    log.flush();
    QCOMPARE(entriesIn(reportFile(dir, Day)), QStringList({u"before"_s}));
    QCOMPARE(entriesIn(reportFile(dir, nextDay)), QStringList({u"after"_s}));
}

void TestReportLog::failedWriteIsLoggedOnceAndDropsTheBatch_data()
{
    QTest::addColumn<QString>("blocker"); // a file or folder in the way of the write
    QTest::addColumn<bool>("isFolder");
    // The two rows fail at different steps: in the first the folder can't be made, in the second
    // the folder is there but the day's file can't be opened.
    QTest::newRow("a file where the report folder belongs") << u"report"_s << false;
    QTest::newRow("a folder where the day's file belongs")
        << u"report/"_s + Day.toString(u"yyyy-MM-dd") + u".jsonl"_s << true;
}

void TestReportLog::failedWriteIsLoggedOnceAndDropsTheBatch()
{
    QFETCH(QString, blocker);
    QFETCH(bool, isFolder);

    QTemporaryDir dir;
    const QString blockerPath = dir.filePath(blocker);
    if (isFolder)
        QVERIFY(QDir().mkpath(blockerPath));
    else
        writeFile(blockerPath, "in the way");
    // The blocker has to be in place before the log starts and writes. The second row's blocker
    // bears today's date, which is inside the window.
    ReportLog log(dir.path(), 90, nullptr, [] { return localTime(Day); });
    log.record(handOut(localTime(Day), u"A"_s));
    // A second date in the same batch means a second file to write. One failure must still give a
    // single log line, and B must go with A even in the row where only the file of Day is blocked.
    log.record(handOut(localTime(Day.addDays(1)), u"B"_s));
    {
        StderrCapture capture;
        log.flush();
        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(u"TavroCdkey : ReportLog : "_s), qPrintable(lines[0]));
    }

    // With the way clear the same log object must write again. C alone in the file shows that A
    // was dropped and not kept for another attempt.
    QVERIFY(isFolder ? QDir(blockerPath).removeRecursively() : QFile::remove(blockerPath));
    log.record(handOut(localTime(Day), u"C"_s));
    log.flush();
    QCOMPARE(entriesIn(reportFile(dir, Day)), QStringList({u"C"_s}));
    QVERIFY(!QFileInfo::exists(reportFile(dir, Day.addDays(1))));
}

void TestReportLog::appendAfterATornLineKeepsTheNewLine()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"report"_s));
    const QByteArray whole =
        QJsonDocument(handOut(localTime(Day), u"A"_s).toJson()).toJson(QJsonDocument::Compact);
    // One whole line, then the first 20 bytes of another without a line end, as an interrupted
    // write leaves it. If the log appended straight to that, B would become part of the fragment
    // and be lost with it.
    writeFile(reportFile(dir, Day), whole + '\n' + whole.first(20));

    ReportLog log(dir.path(), 90, nullptr, [] { return localTime(Day); });
    log.record(handOut(localTime(Day), u"B"_s));
    log.flush();
    // Read with readReport(), which skips the fragment; entriesIn() would list it as no event.
    QCOMPARE(entriesOf(readReport(dir.path(), 1, localTime(Day))), QStringList({u"A"_s, u"B"_s}));
}

void TestReportLog::retentionAtStart_data()
{
    QTest::addColumn<int>("reportDays");
    QTest::addColumn<int>("age"); // in days before today
    QTest::addColumn<bool>("kept");

    // A window of N days includes today, so ages 0 to N - 1 stay. With 90 days, age 89 is the last
    // one kept and age 90 the first removed; with 1 day only today's file remains. A date ahead of
    // the clock is kept.
    QTest::newRow("90 days: today") << 90 << 0 << true;
    QTest::newRow("90 days: 89 days old") << 90 << 89 << true;
    QTest::newRow("90 days: 90 days old") << 90 << 90 << false;
    QTest::newRow("90 days: a year old") << 90 << 365 << false;
    QTest::newRow("90 days: tomorrow") << 90 << -1 << true;
    QTest::newRow("1 day: today") << 1 << 0 << true;
    QTest::newRow("1 day: yesterday") << 1 << 1 << false;
    QTest::newRow("7 days: 6 days old") << 7 << 6 << true;
    QTest::newRow("7 days: 7 days old") << 7 << 7 << false;
}

void TestReportLog::retentionAtStart()
{
    QFETCH(int, reportDays);
    QFETCH(int, age);
    QFETCH(bool, kept);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"report"_s));
    const QString dated = reportFile(dir, Day.addDays(-age));
    writeFile(dated, "");
    // Files the log did not write stay, whatever their age.
    const QStringList foreign{u"report/notes.txt"_s, u"report/old.jsonl"_s,
                              u"report/2000-01-01.jsonl.bak"_s};
    for (const QString &name : foreign)
        writeFile(dir.filePath(name), "");

    // Constructing the log is enough: the checks follow without a flush or an event loop, so the
    // clean-up must be finished when the constructor returns.
    ReportLog log(dir.path(), reportDays, nullptr, [] { return localTime(Day); });
    QCOMPARE(QFileInfo::exists(dated), kept);
    for (const QString &name : foreign)
        QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));
}

void TestReportLog::newDayRemovesTheFileThatLeftTheWindow()
{
    QTemporaryDir dir;
    QDateTime now = localTime(Day);
    // Two days are today and yesterday, so the file of the day before Day is still inside the
    // window at first.
    ReportLog log(dir.path(), 2, nullptr, [&now] { return now; });
    log.record(handOut(localTime(Day.addDays(-1)), u"yesterday"_s));
    log.record(handOut(now, u"today"_s));
    log.flush();
    QVERIFY(QFileInfo::exists(reportFile(dir, Day.addDays(-1))));

    // One day on, that file is two days old and must go, while the file of Day has become
    // yesterday's and stays. The same log runs on, so cleaning up at the start alone wouldn't be
    // enough.
    now = localTime(Day.addDays(1), QTime(0, 0, 1));
    log.record(handOut(now, u"tomorrow"_s));
    log.flush();
    QVERIFY(!QFileInfo::exists(reportFile(dir, Day.addDays(-1))));
    QCOMPARE(entriesIn(reportFile(dir, Day)), QStringList({u"today"_s}));
    QCOMPARE(entriesIn(reportFile(dir, Day.addDays(1))), QStringList({u"tomorrow"_s}));
}

void TestReportLog::zeroDaysWritesAndRemovesNothing()
{
    QTemporaryDir dir;
    {
        // The block takes in flush() and the destructor, both of which write otherwise. Not even
        // the report folder may appear.
        ReportLog log(dir.path(), 0, nullptr, [] { return localTime(Day); });
        log.record(handOut(localTime(Day), u"A"_s));
        log.flush();
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(u"report"_s)));

    // Zero switches the clean-up off as well. Taken as a window of no days it would delete
    // everything, this file of 400 days ago included.
    const QString old = reportFile(dir, Day.addDays(-400));
    QVERIFY(QDir(dir.path()).mkpath(u"report"_s));
    writeFile(old, "");
    ReportLog log(dir.path(), 0, nullptr, [] { return localTime(Day); });
    QVERIFY(QFileInfo::exists(old));
}

void TestReportLog::readingSkipsTornAndForeignLines()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"report"_s));
    // The return type is spelled out so that the sum becomes a QByteArray at once; with Qt's
    // string builder switched on, + gives an expression that refers to the temporary operands.
    const auto line = [](const QString &entry) -> QByteArray {
        return QJsonDocument(handOut(localTime(Day), entry).toJson()).toJson(QJsonDocument::Compact)
               + '\n';
    };
    const QByteArray torn = line(u"torn"_s).first(30);
    // Between two good lines stand text that isn't JSON, an array, an object with a bad time and
    // an empty line; the cut-off line comes last. Reading has to go on past each of them to reach
    // B.
    writeFile(reportFile(dir, Day),
              line(u"A"_s) + "not json\n[1,2]\n{\"t\":\"x\"}\n\n" + line(u"B"_s) + torn);

    const QList<UsageEvent> events = readReport(dir.path(), 1, localTime(Day));
    QCOMPARE(entriesOf(events), QStringList({u"A"_s, u"B"_s}));
    // The whole event is compared here, not just its entry, so the other fields must survive the
    // file too.
    QCOMPARE(events.first(), handOut(localTime(Day), u"A"_s));
}

void TestReportLog::readingCoversTheLastDays()
{
    QTemporaryDir dir;
    {
        ReportLog log(dir.path(), 90, nullptr, [] { return localTime(Day); });
        for (int age : {3, 2, 0}) // no file a day ago
            log.record(handOut(localTime(Day.addDays(-age)), QString::number(age)));
    }
    // Eight in the morning is before the noon event of the same day, which is still expected
    // below: reading goes by whole dates, not by the time of day.
    const QDateTime now = localTime(Day, QTime(8, 0));
    // Three days cover ages 0 to 2, so age 3 is left out. The missing file of age 1 is passed over
    // without ending the read, and the oldest day comes first.
    QCOMPARE(entriesOf(readReport(dir.path(), 3, now)), QStringList({u"2"_s, u"0"_s}));
    QCOMPARE(entriesOf(readReport(dir.path(), 90, now)), QStringList({u"3"_s, u"2"_s, u"0"_s}));
    // Seen from a day earlier, a window of one day holds only the date without a file.
    QCOMPARE(entriesOf(readReport(dir.path(), 1, now.addDays(-1))), QStringList());
    QCOMPARE(entriesOf(readReport(dir.path(), 0, now)), QStringList());
}

void TestReportLog::setting_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no cdset.ini
    QTest::addColumn<int>("reportDays");

    QTest::newRow("no file: default") << QByteArray() << 90;
    QTest::newRow("no entry: default") << QByteArray("[report]\n") << 90;
    // Section and key are written in other letter case than in the rows below, and both spellings
    // must be found.
    QTest::newRow("explicit") << QByteArray("[Report]\nREPORT_DAYS=30\n") << 30;
    QTest::newRow("zero: off") << QByteArray("[report]\nreport_days=0\n") << 0;
    // A negative number counts as zero, which is off, whereas a value that is no number falls back
    // to the default of 90.
    QTest::newRow("negative: off") << QByteArray("[report]\nreport_days=-5\n") << 0;
    QTest::newRow("word: default") << QByteArray("[report]\nreport_days=many\n") << 90;
    QTest::newRow("other section") << QByteArray("[setup]\nreport_days=7\n") << 90;
}

void TestReportLog::setting()
{
    QFETCH(QByteArray, file);
    QFETCH(int, reportDays);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"cdset.ini"_s);
    // A null array means that no file is made at all, so Settings gets a path to nothing.
    if (!file.isNull())
        writeFile(path, file);
    QCOMPARE(Settings(path).reportDays(), reportDays);
}

// Supplies a QCoreApplication without a GUI; the timer test depends on its event loop.
QTEST_GUILESS_MAIN(TestReportLog)
#include "tst_reportlog.moc"
