#include "TestFiles.h"
#include "common/SingleInstance.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A program that went past its command line would be caught here instead of serving: the folder's
// server lock is the test's, so a server program could at most attach a console to it.
constexpr int FinishMs = 10'000;

} // namespace

// Every program the build installs, and the one that makes update packages, as an operator starts
// it by hand: --help and --version answer and start nothing, a wrong command line is refused with
// its usage and exit status 2, and the window program without a desktop says where to go instead.
class TestPrograms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data();
    void commandLine();
};

void TestPrograms::commandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a pattern the whole of standard output matches
    QTest::addColumn<QString>("err"); // the same for standard error

    const QString version = uR"([0-9]+\.[0-9]+\.[0-9]+\.[0-9]+\n)"_s;
    const QList<std::pair<QString, QString>> programs = {
        {u"Rolvan_Server"_s, QString::fromUtf8(ROLVAN_SERVER_FILE)},
        {u"rolvan-server"_s, QString::fromUtf8(HEADLESS_SERVER_FILE)},
        {u"rolvan-admin"_s, QString::fromUtf8(ADMIN_FILE)},
        {u"kuvo"_s, QString::fromUtf8(KUVO_FILE)},
        {u"rolvan-make-package"_s, QString::fromUtf8(MAKE_PACKAGE_FILE)},
    };
    for (const auto &[name, file] : programs) {
        const QString usage = uR"((?s)Usage: %1 .*)"_s.arg(QRegularExpression::escape(name));
        // rolvan-admin points to its --help, as it always did, instead of repeating it.
        const QString refusal =
            name == u"rolvan-admin"_s
                ? uR"(rolvan-admin: Unknown option 'bogus'\. See rolvan-admin --help\.\n)"_s
                : uR"((?s)%1: Unknown option 'bogus'\.\n\n)"_s.arg(name) + usage;
        QTest::addRow("%s --help", qPrintable(name))
            << file << QStringList{u"--help"_s} << 0 << usage << QString();
        QTest::addRow("%s -h", qPrintable(name))
            << file << QStringList{u"-h"_s} << 0 << usage << QString();
        QTest::addRow("%s --version", qPrintable(name))
            << file << QStringList{u"--version"_s} << 0
            << QRegularExpression::escape(name) + u' ' + version << QString();
        QTest::addRow("%s --bogus", qPrintable(name))
            << file << QStringList{u"--bogus"_s} << 2 << QString() << refusal;
    }
    for (const auto &[name, file] : programs.first(2)) {
        QTest::addRow("%s with an argument", qPrintable(name))
            << file << QStringList{u"start"_s} << 2 << QString()
            << uR"((?s)%1: Unexpected argument "start"\.\n\nUsage: .*)"_s.arg(name);
    }
    // Qt's own options are not read either: its settings come from the environment.
    QTest::newRow("Rolvan_Server -platform offscreen")
        << QString::fromUtf8(ROLVAN_SERVER_FILE) << QStringList{u"-platform"_s, u"offscreen"_s} << 2
        << QString() << uR"((?s)Rolvan_Server: Unknown options: p, l, a, t, f, o, r, m\..*)"_s;
    QTest::newRow("Rolvan_Server without a desktop")
        << QString::fromUtf8(ROLVAN_SERVER_FILE) << QStringList() << 1 << QString()
        << uR"((?s)Rolvan_Server: no desktop .*systemctl start rolvan-server\.\n)"_s;
    QTest::newRow("rolvan-make-package with too few arguments")
        << QString::fromUtf8(MAKE_PACKAGE_FILE) << QStringList{u"server"_s} << 2 << QString()
        << uR"((?s)rolvan-make-package: Wrong number of arguments\.\n\nUsage: .*)"_s;
    QTest::newRow("rolvan-make-package --new-key with one file")
        << QString::fromUtf8(MAKE_PACKAGE_FILE) << QStringList{u"--new-key"_s, u"private.pem"_s}
        << 2 << QString()
        << uR"((?s)rolvan-make-package: Wrong number of arguments\.\n\nUsage: .*)"_s;
    // The server writes the two file names; without them kuvo has nothing to do, as always.
    QTest::newRow("kuvo without arguments")
        << QString::fromUtf8(KUVO_FILE) << QStringList() << 0 << QString() << QString();
}

void TestPrograms::commandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const QTemporaryDir folder;
    const SingleInstance server(folder.path());
    QCOMPARE(server.outcome(), SingleInstance::Outcome::First);
    const QByteArray note = readFile(server.lockFile());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        environment.remove(name);
    environment.insert(u"STATE_DIRECTORY"_s, folder.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.start(program, arguments);
    QVERIFY(process.waitForStarted());
    if (!process.waitForFinished(FinishMs)) {
        process.kill();
        process.waitForFinished();
        QFAIL("still running: it started something");
    }

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString stdOut = QString::fromUtf8(process.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(process.readAllStandardError());
    const auto matches = [](const QString &pattern, const QString &text) {
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern))
            .match(text)
            .hasMatch();
    };
    QVERIFY2(matches(out, stdOut), qPrintable(stdOut));
    QVERIFY2(matches(err, stdErr), qPrintable(stdErr));
    QCOMPARE(process.exitCode(), exitCode);
    // Nothing made or taken: no List.ini, no console lock, the server lock as the test wrote it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(server.lockFile()).fileName()});
    QCOMPARE(readFile(server.lockFile()), note);
}

QTEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"
