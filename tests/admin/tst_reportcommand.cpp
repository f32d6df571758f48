/*
 * Calls runReport in this process on a temporary folder and checks its exit code, its output and
 * its errors. Each test sets up a folder, mostly with writeList, and goes through report, which
 * catches both streams in strings. The tests expect exit code 2 for wrong usage, 1 when the list
 * or the log cannot be read, and 0 for a report, with output empty on failure and errors empty on
 * success.
 */
#include "KeyListText.h"
#include "TestFiles.h"
#include "admin/ReportCommand.h"
#include "common/StoredText.h"
#include "ops/ReportLog.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

struct Outcome
{
    int exitCode;
    QString out;
    QString err;
};

// The folder is handed to runReport directly, so no --list option is needed among the arguments.
Outcome report(const QString &folder, const QStringList &arguments)
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const int exitCode = runReport(arguments, outStream, errStream, folder);
    // Flushed before the strings are copied into the result, so that no text is left behind in the
    // streams.
    outStream.flush();
    errStream.flush();
    return {exitCode, out, err};
}

// Two Diablo II keys, one of them switched off, and one Steam account.
void writeList(const QString &folder)
{
    writeFile(folder + u"/List.ini"_s,
              withStoredTexts(DefaultStoreKey, u"[Diablo2]\n<AAAA-BBBB>=1\n<CCCC-DDDD>=0\n"
                                               u"[Steam]\n<cafe01>_1=<secret>\n"_s)
                  .toUtf8());
}

// The client IP is the same for all events, as the tests tell them apart by kind and pool. A
// denial has no entry to name and passes an empty one.
UsageEvent usageEvent(UsageEvent::Kind kind, const QString &pool, const QString &entry,
                      const QDateTime &time)
{
    UsageEvent event;
    event.time = time;
    event.kind = kind;
    event.pool = pool;
    event.clientIp = u"10.0.0.2"_s;
    event.entry = entry;
    return event;
}

} // namespace

// rolvan-admin report: its options, its failures and the report of a folder's log.
class TestReportCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row, so the two must be renamed together.
    void wrongUsage_data();
    void wrongUsage();
    void missingList();
    void reportsTheLog_data();
    void reportsTheLog();
    void reportThatCannotBeRead_data();
    void reportThatCannotBeRead();
};

void TestReportCommand::wrongUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    // Ends each expected error, newline included, because wrongUsage compares the whole text.
    const QString see = u" See rolvan-admin --help.\n"_s;
    QTest::newRow("no days") << QStringList{u"--days"_s, u"0"_s}
                             << u"rolvan-admin: --days takes a whole number from 1 to 3650, "
                                u"not \"0\"."_s
                                    + see;
    // The equals sign ties the minus sign to the option, so -3 arrives as its value.
    QTest::newRow("negative days") << QStringList{u"--days=-3"_s}
                                   << u"rolvan-admin: --days takes a whole number from 1 to 3650, "
                                      u"not \"-3\"."_s
                                          + see;
    QTest::newRow("days in words") << QStringList{u"--days"_s, u"seven"_s}
                                   << u"rolvan-admin: --days takes a whole number from 1 to 3650, "
                                      u"not \"seven\"."_s
                                          + see;
    // 3651 and the 0 above lie just outside the range on either side, which pins both limits.
    QTest::newRow("too many days") << QStringList{u"--days"_s, u"3651"_s}
                                   << u"rolvan-admin: --days takes a whole number from 1 to 3650, "
                                      u"not \"3651\"."_s
                                          + see;
    QTest::newRow("days twice") << QStringList{u"--days"_s, u"1"_s, u"--days"_s, u"2"_s}
                                << u"rolvan-admin: Give --days once."_s + see;
    QTest::newRow("days without a number")
        << QStringList{u"--days"_s} << u"rolvan-admin: Missing value after '--days'."_s + see;
    QTest::newRow("unknown format") << QStringList{u"--format"_s, u"xml"_s}
                                    << u"rolvan-admin: --format is text, csv or json, "
                                       u"not \"xml\"."_s
                                           + see;
    QTest::newRow("unknown option")
        << QStringList{u"--weeks"_s, u"2"_s} << u"rolvan-admin: Unknown option 'weeks'."_s + see;
    QTest::newRow("an argument")
        << QStringList{u"Diablo2"_s}
        << u"rolvan-admin: Usage: rolvan-admin report [--days N] [--format text|csv|json]."_s + see;
}

void TestReportCommand::wrongUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    QTemporaryDir dir;
    // The list is there, so a missing one cannot be what makes the run fail.
    writeList(dir.path());
    const Outcome outcome = report(dir.path(), arguments);
    QCOMPARE(outcome.exitCode, 2);
    QCOMPARE(outcome.err, error);
    QCOMPARE(outcome.out, QString());
}

// The folder is left empty. This is exit code 1, not the 2 of wrong usage, as the arguments are
// fine.
void TestReportCommand::missingList()
{
    QTemporaryDir dir;
    const Outcome outcome = report(dir.path(), {});
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.err, u"rolvan-admin: %1/List.ini does not exist\n"_s.arg(dir.path()));
    QCOMPARE(outcome.out, QString());
}

void TestReportCommand::reportsTheLog_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // with the hand-out's local TIME and HOUR

    // One hand-out from two keys gives 1/2, so the switched-off key counts in the total. The
    // single denial gives Steam its one time of running out, with 0 of 1 held.
    QTest::newRow("text by default") << QStringList{}
                                     << u"Diablo2: never ran out, peak 1/2 held at TIME\n"
                                        u"Steam: ran out once, 1 request denied, peak 0/1 held\n"_s;
    // Lines end in CR LF. Steam had nothing held, so its time and hour fields stay empty, but the
    // commas keep both lines at ten fields.
    QTest::newRow("csv") << QStringList{u"--days"_s, u"1"_s, u"--format"_s, u"csv"_s}
                         << u"Diablo2,2,1,0,0,1,TIME,,,HOUR\r\nSteam,1,0,1,1,0,,,,\r\n"_s;
    // A fragment from the middle of the JSON; the comma after the brace shows that another pool
    // follows.
    QTest::newRow("json") << QStringList{u"--format=json"_s}
                          << uR"("peak_at":"TIME","peak_held":1,"pool":"Diablo2","ran_out":0},)"_s;
}

void TestReportCommand::reportsTheLog()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    writeList(dir.path());
    // Read once and used for the log's clock, the events and the expected text, so that a minute
    // passing during the test cannot make them differ. Events carry it in UTC, while the report is
    // expected to show local time.
    QDateTime now = QDateTime::currentDateTime();
    {
        // The inner block ends the log's life before the report is run on the same folder.
        ReportLog log(dir.path(), 7, nullptr, [&] { return now; });
        log.record(usageEvent(UsageEvent::Kind::HandOut, u"Diablo2"_s, u"5A5A"_s, now.toUTC()));
        log.record(usageEvent(UsageEvent::Kind::Denial, u"Steam"_s, QString(), now.toUTC()));
    }

    const Outcome outcome = report(dir.path(), arguments);
    QCOMPARE(outcome.err, QString());
    QCOMPARE(outcome.exitCode, 0);
    QString filled = expected;
    // TIME is padded and HOUR is not: five past nine fills in as 09:05 and as 9.
    filled.replace(u"TIME"_s, now.toString(u"yyyy-MM-dd HH:mm"_s))
        .replace(u"HOUR"_s, QString::number(now.time().hour()));
    // Looks for the text anywhere in the output, so a row need not spell out what the report
    // prints around it.
    QVERIFY2(outcome.out.contains(filled), qPrintable(outcome.out));
}

void TestReportCommand::reportThatCannotBeRead_data()
{
    QTest::addColumn<QString>("blocked"); // what stands where the report is read, in the folder
    QTest::addColumn<QString>("error");   // empty: a report of zeros, no error

    // Named by the local date, so that the blocked file falls within the days a report without
    // options reads.
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u".jsonl"_s;
    QTest::newRow("no report yet") << QString() << QString();
    QTest::newRow("a day file that is a folder")
        << u"report/"_s + today << u"Cannot read report/%1: "_s.arg(today);
    // The oldest day of the week is read first.
    QTest::newRow("a report folder that is a file") << u"report"_s << u"Cannot read report/"_s;
}

void TestReportCommand::reportThatCannotBeRead()
{
    QFETCH(QString, blocked);
    QFETCH(QString, error);

    QTemporaryDir dir;
    writeList(dir.path());
    // A plain file named report leaves no folder for day files to be opened in. The other row
    // makes a folder with the day file's name, and mkpath creates report above it on the way.
    if (blocked == u"report"_s)
        writeFile(dir.filePath(blocked), "");
    else if (!blocked.isEmpty())
        QVERIFY(QDir(dir.path()).mkpath(blocked));

    const Outcome outcome = report(dir.path(), {});
    // No log at all is a normal state: the pools are still listed from List.ini, with exit code 0.
    if (error.isEmpty()) {
        QCOMPARE(outcome.err, QString());
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(outcome.out.contains(u"Diablo2: never ran out"_s));
        return;
    }
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.out, QString());
    // The rows write the path relative to the folder, and the full one is put in here. Only the
    // start is compared, as the rest of the message is not fixed by the rows.
    QVERIFY2(outcome.err.startsWith(u"rolvan-admin: "_s
                                    + error.replace(u"report/"_s, dir.filePath(u"report/"_s))),
             qPrintable(outcome.err));
}

QTEST_GUILESS_MAIN(TestReportCommand)
#include "tst_reportcommand.moc"
