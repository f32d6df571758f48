/*
 * Exercises the shared helpers one by one: table layout, file names, host addresses, installation
 * locks, the data folder, logging and Unix signals. Most tests are table driven, a _data()
 * function feeding the function of the same name. Locks are taken in temporary folders, so a real
 * installation is not touched. The environment, the log mode and the signal handling belong to the
 * whole process, so tests that change them have to mind what runs later.
 */
#include "StderrCapture.h"
#include "TestFiles.h"
#include "common/DataFolder.h"
#include "common/FileLock.h"
#include "common/FileName.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "common/PeerUser.h"
#include "common/SingleInstance.h"
#include "common/TerminationSignals.h"
#include "common/TextTable.h"

#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

class TestHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void alignedTable_data();
    void alignedTable();
    void fileBaseName_data();
    void fileBaseName();
    void localAddressChoice_data();
    void localAddressChoice();
    void localAddressIsIPv4OrEmpty();
    void ownAddressesAreEveryInterfacesAndFollowChanges();
    void singleInstance_data();
    void singleInstance();
    void serverAndConsoleLocksAreApart();
    void holderSaysWhoItIs_data();
    void holderSaysWhoItIs();
    void userNameIsTheSystems();
    void dataFolderOfTheInstallation_data();
    void dataFolderOfTheInstallation();
    void debugLogWritesWholeLinesFromManyThreads();
    // Has to stay after debugLogWritesWholeLinesFromManyThreads(): Qt Test runs the slots in the
    // order of declaration, and this one switches buffering on for the rest of the process.
    void bufferedLogWritesEveryLineInOrder();
    void terminationSignalsArriveAsQtSignal_data();
    void terminationSignalsArriveAsQtSignal();
    void hangupArrivesApartFromTermination();
};

void TestHelpers::alignedTable_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("text");

    QTest::newRow("no rows") << QList<QStringList>{} << QString();
    // The widest first cell has 11 characters, so "SECTION" with 7 gets 4 blanks of padding and
    // the 2 between columns, 6 in all.
    QTest::newRow("columns padded to the widest cell, two blanks apart")
        << QList<QStringList>{{u"SECTION"_s, u"FREE"_s}, {u"Diablo2_Exp"_s, u"12"_s}}
        << u"SECTION      FREE\nDiablo2_Exp  12\n"_s;
    QTest::newRow("no blanks at a line's end, also for an empty last cell")
        << QList<QStringList>{{u"A"_s, u"B"_s, u"C"_s}, {u"long"_s, u""_s, u""_s}}
        << u"A     B  C\nlong\n"_s;
    QTest::newRow("a short row is padded as if its cells were empty")
        << QList<QStringList>{{u"A"_s, u"B"_s}, {u"xyz"_s}, {u"q"_s, u"r"_s}}
        << u"A    B\nxyz\nq    r\n"_s;
    // Width is counted in characters, not in the places a terminal draws: the widest cell has 4,
    // so the single character is followed by 3 + 2 blanks.
    QTest::newRow("Korean counts one place a character")
        << QList<QStringList>{{u"풀"_s, u"N"_s}, {u"디아블로"_s, u"1"_s}}
        << u"풀     N\n디아블로  1\n"_s;
}

void TestHelpers::alignedTable()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, text);
    // The leading :: is needed: inside the class the plain name means this test method, which
    // hides the helper.
    QCOMPARE(::alignedTable(rows), text);
}

void TestHelpers::fileBaseName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::newRow("folder and extension")
        << u"/opt/rolvan/Rolvan_Server.exe"_s << u"Rolvan_Server"_s;
    // Only ".zip" goes; the dots of the version number stay in the name.
    QTest::newRow("only the last extension")
        << u"/tmp/Rolvan_Server.1.0.0.2.zip"_s << u"Rolvan_Server.1.0.0.2"_s;
    QTest::newRow("no dot") << u"/usr/bin/Rolvan_Server"_s << u"Rolvan_Server"_s;
    QTest::newRow("no folder") << u"kuvo.exe"_s << u"kuvo"_s;
    // The folder has to be cut off before the dot is looked for; cutting at the last dot of the
    // whole path would leave "/opt/v1".
    QTest::newRow("dot in the folder only") << u"/opt/v1.2/server"_s << u"server"_s;
    // The only dot is the first character, so nothing is left before it.
    QTest::newRow("name that is all extension") << u"/home/.profile"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestHelpers::fileBaseName()
{
    QFETCH(QString, path);
    QFETCH(QString, base);
    QCOMPARE(GetFileBaseName(path), base);
}

void TestHelpers::localAddressChoice_data()
{
    using Addresses = QList<QHostAddress>;
    QTest::addColumn<Addresses>("resolved");
    QTest::addColumn<Addresses>("interfaces");
    QTest::addColumn<QString>("chosen");

    const QHostAddress loopback(u"127.0.1.1"_s);
    const QHostAddress lan(u"192.168.0.10"_s);
    const QHostAddress other(u"10.77.0.1"_s);
    const QHostAddress v6(u"fe80::1"_s);
    QTest::newRow("the host name resolves to the LAN")
        << Addresses{lan} << Addresses{other} << u"192.168.0.10"_s;
    QTest::newRow("only loopback: an interface's address")
        << Addresses{loopback} << Addresses{QHostAddress::LocalHost, v6, other} << u"10.77.0.1"_s;
    QTest::newRow("IPv6 first in the answer")
        << Addresses{v6, lan} << Addresses{} << u"192.168.0.10"_s;
    QTest::newRow("name does not resolve") << Addresses{} << Addresses{lan} << u"192.168.0.10"_s;
    QTest::newRow("no address at all")
        << Addresses{loopback} << Addresses{QHostAddress::LocalHost} << QString();
}

void TestHelpers::localAddressChoice()
{
    QFETCH(QList<QHostAddress>, resolved);
    QFETCH(QList<QHostAddress>, interfaces);
    QFETCH(QString, chosen);
    QCOMPARE(chooseLocalIPv4(resolved, interfaces), chosen);
}

void TestHelpers::localAddressIsIPv4OrEmpty()
{
    const QString ip = GetLocalIP();
    // A machine without a network has no address to give, so an empty answer is correct there.
    if (ip.isEmpty())
        return;
    const QHostAddress address(ip);
    QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
    QVERIFY(!address.isLoopback());
}

void TestHelpers::ownAddressesAreEveryInterfacesAndFollowChanges()
{
    QList<QHostAddress> interfaces{QHostAddress::LocalHost, QHostAddress(u"fe80::1"_s),
                                   QHostAddress(u"10.77.0.1"_s), QHostAddress(u"192.168.0.10"_s)};
    // The lambda holds a reference to the list, so the assignment further down changes what the
    // next refresh() reads.
    OwnAddresses own([&interfaces] { return interfaces; });
    for (const QString &address : {u"127.0.0.1"_s, u"10.77.0.1"_s, u"192.168.0.10"_s})
        QVERIFY2(own.contains(address), qPrintable(address));
    QVERIFY(!own.contains(u"10.77.0.2"_s));
    QCOMPARE(own.primary(), u"10.77.0.1"_s);

    // Read again only when asked: the message path never waits for the system.
    interfaces = {QHostAddress(u"::ffff:10.77.0.9"_s)};
    // The list has already changed, but without refresh() the answer still comes from the
    // addresses read before.
    QVERIFY(own.contains(u"10.77.0.1"_s));
    QVERIFY(own.refresh()); // the interfaces changed: the endpoints are told
    QVERIFY(!own.contains(u"10.77.0.1"_s));
    QVERIFY(own.contains(u"10.77.0.9"_s));
    // True is kept for a real change: the same list read a second time gives false.
    QVERIFY(!own.refresh());
}

void TestHelpers::singleInstance_data()
{
    QTest::addColumn<QString>(
        "before"); // what stands at the lock file's place: "held", "link", "no folder" or nothing
    QTest::addColumn<SingleInstance::Outcome>("outcome");
    QTest::newRow("first") << QString() << SingleInstance::Outcome::First;
    QTest::newRow("another process holds the lock")
        << u"held"_s << SingleInstance::Outcome::AlreadyRunning;
    // The link's target is never created, so this also covers a lock that would otherwise make a
    // file at the place a link points to.
    QTest::newRow("lock file is a link") << u"link"_s << SingleInstance::Outcome::Failed;
    QTest::newRow("folder missing") << u"no folder"_s << SingleInstance::Outcome::Failed;
}

void TestHelpers::singleInstance()
{
    QFETCH(QString, before);
    QFETCH(SingleInstance::Outcome, outcome);
    const QTemporaryDir dir;
    QString folder = dir.path();
    std::optional<SingleInstance> other; // as another process holds it: a lock of its own
    if (before == u"held")
        other.emplace(folder);
    else if (before == u"link")
        QVERIFY(QFile::link(dir.filePath(u"elsewhere"_s), SingleInstance::lockFileIn(folder)));
    else if (before == u"no folder")
        folder = dir.filePath(u"gone"_s);

    {
        // The inner block ends this instance's life, and with it its lock, before the last check
        // asks for the lock again.
        const SingleInstance instance(folder);
        QCOMPARE(instance.outcome(), outcome);
        // Being refused counts as an error with a text too, not only a failure to open the file.
        QCOMPARE(instance.errorString().isEmpty(), outcome == SingleInstance::Outcome::First);
        if (outcome == SingleInstance::Outcome::First) // held until the end
            QCOMPARE(SingleInstance(folder).outcome(), SingleInstance::Outcome::AlreadyRunning);
    }
    other.reset();
    // Left out for the failed rows: the link or the missing folder is still there, so a new
    // attempt would fail again.
    if (outcome != SingleInstance::Outcome::Failed) // and freed with its holder
        QCOMPARE(SingleInstance(folder).outcome(), SingleInstance::Outcome::First);
}

void TestHelpers::serverAndConsoleLocksAreApart()
{
    const QTemporaryDir dir;
    const SingleInstance server(dir.path());
    QCOMPARE(server.outcome(), SingleInstance::Outcome::First);
    // The running server leaves room for one console attached to it, and only one.
    const SingleInstance console(dir.path(), SingleInstance::Console);
    QCOMPARE(console.outcome(), SingleInstance::Outcome::First);
    QCOMPARE(SingleInstance(dir.path(), SingleInstance::Console).outcome(),
             SingleInstance::Outcome::AlreadyRunning);
    // Without a second argument the server's lock is meant; taking the console's lock has not
    // released or replaced it.
    QCOMPARE(SingleInstance(dir.path()).outcome(), SingleInstance::Outcome::AlreadyRunning);
}

void TestHelpers::holderSaysWhoItIs_data()
{
    QTest::addColumn<QByteArray>("note"); // what the holder wrote; empty: as SingleInstance does
    QTest::addColumn<QString>("holder");
    QTest::newRow("a holder of this installation")
        << QByteArray()
        << u"tst_helpers (PID %1, user %2)"_s.arg(QCoreApplication::applicationPid())
               .arg(userName());
    // Empty but not null, and the test below tells the two apart: null takes the lock through
    // SingleInstance, this one through a bare FileLock with an empty note.
    QTest::newRow("a holder that wrote nothing") << QByteArray("") << QString();
    // The note is text from another process, so it is cut down before it is shown: the escape
    // character and the tab are dropped, the printable "[2J" stays, and the second line is
    // ignored.
    QTest::newRow("only the first line, without control characters")
        << QByteArray("x\x1b[2Jy (PID 7, user \tz)\nsecond line\n") << u"x[2Jy (PID 7, user z)"_s;
}

// The lock does not say who holds it; the holder does, in the lock file, for a second start.
void TestHelpers::holderSaysWhoItIs()
{
    QFETCH(QByteArray, note);
    QFETCH(QString, holder);
    const QTemporaryDir dir;
    std::optional<SingleInstance> first;
    std::optional<FileLock> other;
    if (note.isNull()) {
        first.emplace(dir.path());
    } else {
        // The same path SingleInstance uses for the server, but locked directly, so that the note
        // is the test's to choose. The zero timeout means no waiting for the lock.
        other.emplace(QDir(dir.path()).filePath(SingleInstance::Server),
                      std::chrono::milliseconds(0));
        other->setNote(note);
    }
    const SingleInstance second(dir.path());
    QCOMPARE(second.outcome(), SingleInstance::Outcome::AlreadyRunning);
    QCOMPARE(second.holder(), holder);
    QCOMPARE(second.lockFile(), SingleInstance::lockFileIn(dir.path()));
    // The next holder writes over it, whatever was there.
    first.reset();
    other.reset();
    const SingleInstance next(dir.path());
    QCOMPARE(next.outcome(), SingleInstance::Outcome::First);
    // The whole file is compared, so the remains of a longer earlier note, such as its second
    // line, would fail here.
    QCOMPARE(readFile(next.lockFile()),
             u"tst_helpers (PID %1, user %2)\n"_s.arg(QCoreApplication::applicationPid())
                 .arg(userName())
                 .toUtf8());
}

void TestHelpers::userNameIsTheSystems()
{
    QProcess id;
    id.start(u"id"_s, {u"-un"_s});
    QVERIFY(id.waitForFinished());
    // id ends its output with a newline, which is trimmed before the comparison.
    QCOMPARE(userName(), QString::fromLocal8Bit(id.readAllStandardOutput().trimmed()));
}

void TestHelpers::dataFolderOfTheInstallation_data()
{
    QTest::addColumn<QByteArray>("stateDirectory"); // as systemd sets it; empty: not set
    QTest::addColumn<QString>("expected");
    // This build keeps the files beside the program, as an installation in one folder does.
    QTest::newRow("beside the program") << QByteArray() << u"/srv/cafe"_s;
    QTest::newRow("the service's state folder")
        << QByteArray("/var/lib/rolvan-server") << u"/var/lib/rolvan-server"_s;
    // systemd separates several state directories by colons; the text up to the first colon is the
    // folder.
    QTest::newRow("the first of several") << QByteArray("/var/lib/a:/var/lib/b") << u"/var/lib/a"_s;
}

void TestHelpers::dataFolderOfTheInstallation()
{
    QFETCH(QByteArray, stateDirectory);
    QFETCH(QString, expected);
    if (stateDirectory.isEmpty())
        qunsetenv("STATE_DIRECTORY");
    else
        qputenv("STATE_DIRECTORY", stateDirectory);
    const QString folder = dataFolder(u"/srv/cafe"_s);
    // Cleared before the comparison, because a failed QCOMPARE returns at once and would leave the
    // variable set for the tests that follow.
    qunsetenv("STATE_DIRECTORY");
    QCOMPARE(folder, expected);
    QVERIFY(dataBesideProgram());
}

void TestHelpers::debugLogWritesWholeLinesFromManyThreads()
{
    constexpr int Threads = 4;
    constexpr int LinesPerThread = 200;
    StderrCapture log;
    QList<QThread *> threads;
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value: the loop goes on counting while the threads already run.
        threads.append(QThread::create([t] {
            for (int i = 0; i < LinesPerThread; ++i)
                DebugLog(u"thread %1 line %2 %3"_s.arg(t).arg(i).arg(QString(100, u'x')));
        }));
        threads.back()->start();
    }
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(30000));
        // QThread::create() leaves the thread object to its caller, and it may be deleted only
        // once it has finished, hence the wait before.
        delete thread;
    }
    const QStringList lines = log.lines();
    // 4 threads with 200 lines each make 800; two lines run together or one broken apart would
    // change the count.
    QCOMPARE(lines.size(), Threads * LinesPerThread);
    // Anchored at both ends, with the exact run of 100 x, so a line with part of another inside it
    // does not match. The order between threads is left open.
    static const QRegularExpression whole(u"^TavroCdkey : thread \\d line \\d+ x{100}$"_s);
    for (const QString &line : lines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
}

void TestHelpers::bufferedLogWritesEveryLineInOrder()
{
    // For the rest of this process; the captures below write out what gathered.
    setLogBuffered();
    StderrCapture log;
    constexpr int Few = 100;
    for (int i = 0; i < Few; ++i)
        DebugLog(u"few %1"_s.arg(i));
    // A few lines reach standard error by themselves, soon.
    QTRY_COMPARE_WITH_TIMEOUT(log.linesWritten().size(), Few, 10000);

    // Much at once is written while it is logged, not held back in memory.
    constexpr int Many = 5000;
    for (int i = 0; i < Many; ++i)
        DebugLog(u"many %1 %2"_s.arg(i).arg(QString(100, u'x')));
    // Counted straight after the loop: more than 100 + 2500 of the 5100 lines have to be out
    // already, without waiting for the buffer to be written out at the end.
    QVERIFY(log.linesWritten().size() > Few + Many / 2);

    const QStringList lines = log.lines();
    // Nothing may be lost or doubled between the part written early and the rest, so exactly 5100
    // lines are expected.
    QCOMPARE(lines.size(), Few + Many);
    for (int i = 0; i < Few; ++i)
        QCOMPARE(lines[i], u"TavroCdkey : few %1"_s.arg(i));
    // Line i of the second batch stands at 100 + i. The blank after the number matters: without it
    // "many 1" would also accept "many 10".
    for (int i = 0; i < Many; ++i)
        QVERIFY(lines[Few + i].startsWith(u"TavroCdkey : many %1 "_s.arg(i)));
}

void TestHelpers::terminationSignalsArriveAsQtSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestHelpers::terminationSignalsArriveAsQtSignal()
{
    QFETCH(int, signalNumber);
    TerminationSignals termination;
    // Both the handler and the spy have to be in place before the signal is raised: SIGTERM and
    // SIGINT end a process by default, and an emission before the spy exists would be missed.
    QSignalSpy spy(&termination, &TerminationSignals::received);
    std::raise(signalNumber);
    // The wait runs the event loop, so the Qt signal need not have been emitted by the time
    // std::raise() returns.
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
}

// SIGHUP, which would end the process, arrives as a signal of its own, beside the termination
// signals.
void TestHelpers::hangupArrivesApartFromTermination()
{
    TerminationSignals termination;
    HangupSignal hangup;
    QSignalSpy terminations(&termination, &TerminationSignals::received);
    QSignalSpy hangups(&hangup, &HangupSignal::received);
    std::raise(SIGHUP);
    // The hangup is awaited before SIGTERM is raised, so the two are not under way together.
    QTRY_COMPARE(hangups.size(), 1);
    std::raise(SIGTERM);
    // Exactly one: had SIGHUP been reported here as well, the count would reach 2.
    QTRY_COMPARE(terminations.size(), 1);
    // And the other way round, SIGTERM has not added to the hangups.
    QCOMPARE(hangups.size(), 1);
}

QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
