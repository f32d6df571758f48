#include "StderrCapture.h"
#include "app/ServerProcess.h"
#include "common/FileLock.h"
#include "common/PeerUser.h"
#include "common/SingleInstance.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

// The steps around the server's event loop that decide whether it starts and what ends it.
class TestServerProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedStartNamesTheHolder_data();
    void refusedStartNamesTheHolder();
    void hangupReloadsAndGoesOn();
};

void TestServerProcess::refusedStartNamesTheHolder_data()
{
    QTest::addColumn<bool>("holderSaysWho");
    QTest::addColumn<QString>("holder"); // a pattern
    QTest::newRow("a server") << true
                              << u"tst_serverprocess \\(PID %1, user %2\\)"_s
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(QRegularExpression::escape(userName()));
    QTest::newRow("a program that did not say who it is")
        << false << u"another program, which has not said who it is"_s;
}

// As rolvan-server finds the installation's lock taken by the window program: one line naming
// the holder, and the exit status on which the system's service is not restarted.
void TestServerProcess::refusedStartNamesTheHolder()
{
    QFETCH(bool, holderSaysWho);
    QFETCH(QString, holder);
    const QTemporaryDir folder;
    std::optional<SingleInstance> server;
    std::optional<FileLock> silent; // holds the lock and writes nothing into its file
    if (holderSaysWho)
        server.emplace(folder.path());
    else
        silent.emplace(QDir(folder.path()).filePath(SingleInstance::Server),
                       std::chrono::milliseconds(0));

    const SingleInstance second(folder.path());
    QCOMPARE(second.outcome(), SingleInstance::Outcome::AlreadyRunning);
    StderrCapture capture;
    char name[] = "rolvan-server";
    char *argv[] = {name, nullptr};
    QCOMPARE(ServerProcess::claim(second, 1, argv, ServerProcess::WhenHeld::Refuse),
             std::optional<int>(69));
    const QStringList lines = capture.lines();
    QCOMPARE(lines.size(), 1);
    const QString expected =
        u"TavroCdkey : Rolvan_Server : %1 is held by %2; this server does "
        u"not start"_s.arg(QRegularExpression::escape(second.lockFile()), holder);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(expected))
                 .match(lines.first())
                 .hasMatch(),
             qPrintable(lines.first()));
}

// SIGHUP, from a closed terminal or `systemctl reload`, reaches the reload hook and the log, and
// the server goes on until something else ends it (here the hook itself).
void TestServerProcess::hangupReloadsAndGoesOn()
{
    StderrCapture capture;
    int stops = 0;
    int reloads = 0;
    const int exitCode =
        ServerProcess::run([] { std::raise(SIGHUP); }, [&stops] { ++stops; }, u"in a test"_s,
                           [&reloads] {
                               ++reloads;
                               QCoreApplication::exit(7);
                           });
    QCOMPARE(exitCode, 7);
    QCOMPARE(reloads, 1);
    QCOMPARE(stops, 0);
    QVERIFY2(capture.lines().contains(u"TavroCdkey : Rolvan_Server : SIGHUP: the settings are "
                                      u"read afresh; the server goes on"_s),
             qPrintable(capture.lines().join(u'\n')));
}

QTEST_GUILESS_MAIN(TestServerProcess)
#include "tst_serverprocess.moc"
