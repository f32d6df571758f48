#include "TestFiles.h"
#include "TestPackages.h"
#include "common/FileName.h"
#include "common/PeerUser.h"
#include "common/SingleInstance.h"
#include "updater/Ed25519Key.h"
#include "updater/PackageWriter.h"
#include "updater/ServerProcesses.h"
#include "updater/UpdatePackage.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace TestPackages;

namespace {

using Files = QMap<QString, QByteArray>;

const QString NewVersion = QString::fromUtf8(NEW_VERSION);
constexpr int Patience = 20 * 1000; // ms for a program to start, end or finish its work

// What a stand-in wrote beside itself when it started.
struct Marker
{
    qint64 pid = 0;
    QString version;
    QString workingFolder;
};

Marker markerOf(const QString &program)
{
    // Each of the three lines ends in a newline, so a complete marker splits into four parts, the
    // last one empty. Fewer than three means there is nothing usable yet.
    const QStringList lines = QString::fromUtf8(readFile(program + u".marker"_s)).split(u'\n');
    if (lines.size() < 3)
        return {};
    return {lines.at(0).toLongLong(), lines.at(1), lines.at(2)};
}

// The processes whose program file lies below `folder`.
QList<qint64> runningFrom(const QString &folder)
{
    // The closing slash keeps a sibling folder out: "/tmp/a/" does not match a program in
    // "/tmp/ab".
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    QList<qint64> pids;
    for (const ServerProcesses::Running &process : ServerProcesses::list()) {
        if (process.program.startsWith(prefix))
            pids.append(process.pid);
    }
    return pids;
}

} // namespace

// The real kuvo at work in a temporary installation, on stand-ins for the server. Each stand-in
// is named after this test's pid, so that kuvo, which ends processes by name, can never end
// anything but this test's own stand-ins.
class TestUpdater : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void validPackage_data();
    void validPackage();
    void otherServersOfTheNameSurvive_data();
    void otherServersOfTheNameSurvive();
    void newServerThatDoesNotStartPutsTheOldBack();
    void oldServerIgnoringSigtermIsKilled();
    void refusedPackage_data();
    void refusedPackage();
    void versionNotHigherIsRefused_data();
    void versionNotHigherIsRefused();
    void upperCaseZipIsLeftAlone();
    void withoutArgumentsDoesNothing();
    void packageToolMakesAnAcceptedPackage();
    void packageToolRefusesAWrongVersion();

private:
    QString inRoot(const QString &path) const { return m_rootPath + u'/' + path; }
    QString packageName(const QString &extension = u".zip"_s) const;
    // Copies the old stand-in to `path` and starts it; true once it has written its marker.
    bool startStandIn(const QString &path, bool ignoresSigterm = false);
    // kuvo's output lines; nothing when it did not exit with 0 in time.
    std::optional<QStringList> runKuvo(const QStringList &arguments);

    // Set by initTestCase and then dereferenced unchecked. It signs the packages, so kuvo has to
    // trust its public half for a valid one to be accepted.
    std::optional<Ed25519Key> m_key;
    QByteArray m_newServer;
    QString m_server;
    // Filled by init and reset by cleanup, so no row sees files from the one before.
    std::optional<QTemporaryDir> m_root;
    QString m_rootPath; // canonical, as /proc reports program paths
    QString m_install;
    // In the order they were started: tests take front() as the server to be replaced and back()
    // as the one started last. Held by pointer because a QProcess can be neither copied nor moved.
    std::vector<std::unique_ptr<QProcess>> m_standIns;
};

void TestUpdater::initTestCase()
{
    m_key = Ed25519Key::fromPrivatePem(readFile(QString::fromUtf8(PRIVATE_KEY_FILE)));
    m_newServer = readFile(QString::fromUtf8(NEW_STAND_IN_FILE));
    QVERIFY(!m_newServer.isEmpty());
    m_server = u"rolvan-stand-in-%1.exe"_s.arg(QCoreApplication::applicationPid());
}

void TestUpdater::init()
{
    m_root.emplace();
    QVERIFY(m_root->isValid());
    // runningFrom compares paths as text, so if the temporary folder were reached through a
    // symbolic link, the unresolved path would match no process and the checks and cleanup would
    // miss them all.
    m_rootPath = QFileInfo(m_root->path()).canonicalFilePath();
    m_install = inRoot(u"install"_s);
    QVERIFY(QDir().mkpath(m_install));
    QVERIFY(QDir().mkpath(inRoot(u"other"_s)));
    QVERIFY(QFile::copy(QString::fromUtf8(KUVO_FILE), m_install + u"/kuvo.exe"_s));
}

// Whatever runs from this test's folders is killed, whoever started it.
void TestUpdater::cleanup()
{
    // Goes by program path rather than by m_standIns, so that servers kuvo started are ended as
    // well.
    for (const qint64 pid : runningFrom(m_rootPath))
        ::kill(pid_t(pid), SIGKILL);
    // Collects the test's own children before their QProcess objects are destroyed by the clear
    // below.
    for (const auto &process : m_standIns)
        process->waitForFinished(Patience);
    m_standIns.clear();
    // A server started by kuvo has no QProcess here to wait on, so its end is polled for, and the
    // folder is removed after that.
    QTRY_VERIFY_WITH_TIMEOUT(runningFrom(m_rootPath).isEmpty(), Patience);
    m_root.reset();
}

// The version put into the name is NewVersion. kuvo holds the name against the signed manifest, so
// tests that need another version in the name build it themselves.
QString TestUpdater::packageName(const QString &extension) const
{
    return GetFileBaseName(m_server) + u'.' + NewVersion + extension;
}

bool TestUpdater::startStandIn(const QString &path, bool ignoresSigterm)
{
    if (!QFile::copy(QString::fromUtf8(OLD_STAND_IN_FILE), path))
        return false;
    auto &process = m_standIns.emplace_back(std::make_unique<QProcess>());
    if (ignoresSigterm) {
        // Starts from the test's own environment, because the one set here replaces the inherited
        // one entirely.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"ROLVAN_STAND_IN_IGNORES_SIGTERM"_s, u"1"_s);
        process->setProcessEnvironment(environment);
    }
    process->start(path, {});
    if (!process->waitForStarted(Patience))
        return false;
    QDeadlineTimer deadline(Patience);
    // The pid is compared so that a marker left by an earlier process at the same path does not
    // count.
    while (markerOf(path).pid != process->processId() && !deadline.hasExpired())
        QTest::qWait(10);
    return markerOf(path).pid == process->processId();
}

// An empty list and no list differ: the first means that kuvo exited with 0 and wrote nothing, the
// second that it failed to start, ran out of time, crashed or returned another code.
std::optional<QStringList> TestUpdater::runKuvo(const QStringList &arguments)
{
    QProcess kuvo;
    // Both output channels are read as one, so a message on either counts as a line and a silent
    // run is silent on both.
    kuvo.setProcessChannelMode(QProcess::MergedChannels);
    kuvo.start(m_install + u"/kuvo.exe"_s, arguments);
    if (!kuvo.waitForFinished(Patience) || kuvo.exitStatus() != QProcess::NormalExit
        || kuvo.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(kuvo.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Qt Test calls this before init, when the row's folder does not exist yet, so the rows hold
// relative paths and the test puts the root before them. m_server is already set by initTestCase.
void TestUpdater::validPackage_data()
{
    QTest::addColumn<QStringList>("running"); // below the test's folder
    QTest::addColumn<Files>("moreFiles");     // in the package beside the server
    QTest::addColumn<QStringList>("output");  // the start of each line kuvo writes
    const QString server = u"install/"_s + m_server;
    QTest::newRow("the server") << QStringList{server} << Files() << QStringList();
    // No installed file of the name to read a version from: any version is higher.
    QTest::newRow("no server running or installed")
        << QStringList() << Files() << QStringList{u"TavroCdkey : GetAppVersionStr : "_s};
    QTest::newRow("a file in a sub-folder")
        << QStringList{server} << Files{{u"data/list.txt"_s, "the list"}} << QStringList();
}

// Every process of the server's name is ended, the package installed and deleted, and the new
// server started from the installation folder.
void TestUpdater::validPackage()
{
    QFETCH(QStringList, running);
    QFETCH(Files, moreFiles);
    QFETCH(QStringList, output);
    for (const QString &path : running)
        QVERIFY(startStandIn(inRoot(path)));
    QList<PackageFile> files = {{m_server, m_newServer, 0755}};
    for (auto it = moreFiles.begin(); it != moreFiles.end(); ++it)
        files.append({it.key(), it.value(), 0644});
    const QString package = m_install + u'/' + packageName();
    WritePackage(package, NewVersion, files, *m_key);

    // The package is passed by name alone and no working folder is set for kuvo, so it has to find
    // the file beside itself.
    const auto written = runKuvo({m_server, packageName()});
    QVERIFY(written);
    // The size is checked first, as the loop below indexes both lists with the same number.
    QCOMPARE(written->size(), output.size());
    for (qsizetype i = 0; i < output.size(); ++i)
        QVERIFY2(written->at(i).startsWith(output.at(i)), qPrintable(written->at(i)));

    for (const auto &process : m_standIns) {
        QVERIFY(process->waitForFinished(Patience));
        QCOMPARE(process->exitStatus(), QProcess::CrashExit); // killed
    }
    const QString server = m_install + u'/' + m_server;
    // The new server writes its marker some time after kuvo starts it, and until then the old
    // server's marker may still be there, so the version is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(markerOf(server).version, NewVersion, Patience);
    const Marker started = markerOf(server);
    // kuvo inherited the test's working folder, so this shows that it sets the new server's folder
    // itself.
    QCOMPARE(started.workingFolder, m_install);
    // Exactly one process may be left, which rules out a surviving old server, a second new one
    // and a kuvo still at work.
    QCOMPARE(runningFrom(m_rootPath), QList<qint64>{started.pid});
    QVERIFY(readFile(server) == m_newServer);
    QVERIFY(!QFile::exists(server + u".kuvo-backup"_s));
    QVERIFY(!QFile::exists(package));
    for (auto it = moreFiles.begin(); it != moreFiles.end(); ++it)
        QCOMPARE(readFile(m_install + u'/' + it.key()), it.value());
}

void TestUpdater::otherServersOfTheNameSurvive_data()
{
    QTest::addColumn<QString>("other"); // below the test's folder
    QTest::newRow("same name in another folder") << u"other/"_s + m_server;
    // Differs from the server in case alone and lies in the same folder as a second file, so kuvo
    // has to tell the two apart by exact name.
    QTest::newRow("same name in capitals beside it") << u"install/"_s + m_server.toUpper();
}

// Only the server file of kuvo's own folder is ended: another installation keeps running.
void TestUpdater::otherServersOfTheNameSurvive()
{
    QFETCH(QString, other);
    QVERIFY(startStandIn(m_install + u'/' + m_server));
    QVERIFY(startStandIn(inRoot(other)));
    // Taken right after the second start, while back() is the other server.
    const qint64 otherPid = m_standIns.back()->processId();
    WritePackage(m_install + u'/' + packageName(), NewVersion, {{m_server, m_newServer, 0755}},
                 *m_key);

    const auto output = runKuvo({m_server, packageName()});
    QVERIFY(output);
    QCOMPARE(*output, QStringList());

    QVERIFY(m_standIns.front()->waitForFinished(Patience));
    const QString server = m_install + u'/' + m_server;
    QTRY_COMPARE_WITH_TIMEOUT(markerOf(server).version, NewVersion, Patience);
    QCOMPARE(m_standIns.back()->state(), QProcess::Running);
    QList<qint64> running = runningFrom(m_rootPath);
    // Both lists are sorted so that the result does not depend on the order in which processes are
    // listed.
    std::sort(running.begin(), running.end());
    QList<qint64> expected{otherPid, markerOf(server).pid};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(running, expected);
}

// A new server that ends at once: the old files come back and the old server runs again.
void TestUpdater::newServerThatDoesNotStartPutsTheOldBack()
{
    const QString server = m_install + u'/' + m_server;
    QVERIFY(startStandIn(server));
    const qint64 oldPid = m_standIns.front()->processId();
    const QByteArray oldBytes = readFile(server);
    // Taken before the package is written, so the comparison at the end also demands that the
    // package has been deleted.
    const Files before = contentOf(m_install);
    // The new server is a script that exits at once with code 3 and writes no marker. The second
    // file has no old version to restore, so putting things back has to mean removing it.
    WritePackage(m_install + u'/' + packageName(), NewVersion,
                 {{m_server, "#!/bin/sh\nexit 3\n", 0755}, {u"data/new.txt"_s, "new", 0644}},
                 *m_key);

    const auto output = runKuvo({m_server, packageName()});
    QVERIFY(output);
    QCOMPARE(output->size(), 1);
    QVERIFY2(output->first().startsWith(u"StartError: the new %1 ended before it was running; "
                                        "the old files are back and the old server was started "
                                        "again"_s.arg(m_server)),
             qPrintable(output->first()));

    QVERIFY(m_standIns.front()->waitForFinished(Patience));
    // The failed script leaves the old marker as it was, so a pid that is neither the old one nor
    // 0 can come only from the restarted server.
    QTRY_VERIFY_WITH_TIMEOUT(markerOf(server).pid != oldPid && markerOf(server).pid != 0, Patience);
    QCOMPARE(markerOf(server).version, u"1.0.0.1"_s);
    QCOMPARE(runningFrom(m_rootPath), QList<qint64>{markerOf(server).pid});
    QVERIFY(readFile(server) == oldBytes);
    // As before, but for the marker the restarted server wrote and its lock file, which names
    // it: no backup, no new file.
    Files after = contentOf(m_install);
    const QString lockFile = QFileInfo(SingleInstance::lockFileIn(m_install)).fileName();
    QCOMPARE(after.value(lockFile),
             u"%1 (PID %2, user "_s.arg(m_server).arg(markerOf(server).pid).toUtf8()
                 + userName().toUtf8() + ")\n");
    for (const QString &written : QStringList{m_server + u".marker"_s, lockFile})
        after.insert(written, before.value(written));
    QCOMPARE(after, before);
}

// A server that does not end on SIGTERM is killed, and the update goes on.
void TestUpdater::oldServerIgnoringSigtermIsKilled()
{
    const QString server = m_install + u'/' + m_server;
    QVERIFY(startStandIn(server, true));
    WritePackage(m_install + u'/' + packageName(), NewVersion, {{m_server, m_newServer, 0755}},
                 *m_key);

    // The time kuvo gives the hung server before killing it counts towards Patience, so it has to
    // stay well below 20 seconds.
    const auto output = runKuvo({m_server, packageName()});
    QVERIFY(output);
    QCOMPARE(*output, QStringList());
    QVERIFY(m_standIns.front()->waitForFinished(Patience));
    QTRY_COMPARE_WITH_TIMEOUT(markerOf(server).version, NewVersion, Patience);
    QCOMPARE(runningFrom(m_rootPath), QList<qint64>{markerOf(server).pid});
}

void TestUpdater::refusedPackage_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("reason");
    // The packages are built once as bytes, before any row's folder exists, and each row writes
    // its own into a fresh installation.
    for (const Refused &row : refusedPackages(m_server, m_newServer, *m_key, NewVersion))
        QTest::newRow(row.name.constData()) << row.bytes << row.reason;
}

// Nothing is ended, changed or started; the package is deleted; one line says why.
void TestUpdater::refusedPackage()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, reason);
    QVERIFY(startStandIn(m_install + u'/' + m_server));
    const qint64 oldPid = m_standIns.front()->processId();
    const Files before = contentOf(m_install);
    // Written as raw bytes, since some rows are unsigned or no zip archive at all. The snapshot
    // above was taken without this file, so kuvo has to delete it for the folders to match.
    writeFile(m_install + u'/' + packageName(), package);

    const auto output = runKuvo({m_server, packageName()});
    QVERIFY(output);
    QCOMPARE(output->size(), 1);
    const QString line = output->first();
    QVERIFY2(line.startsWith(u"PackageError: "_s) && line.contains(reason), qPrintable(line));
    QCOMPARE(runningFrom(m_rootPath), QList<qint64>{oldPid});
    // The snapshot includes the marker with its pid, so a server that was ended and started again
    // would show here as well.
    QCOMPARE(contentOf(m_install), before);
}

void TestUpdater::versionNotHigherIsRefused_data()
{
    QTest::addColumn<QString>("signedVersion"); // in the manifest
    QTest::addColumn<QString>("namedVersion");  // in the package's file name
    QTest::addColumn<QString>("reason");
    // The running stand-in is 1.0.0.1.
    QTest::newRow("older") << u"1.0.0.0"_s << u"1.0.0.0"_s
                           << u"version 1.0.0.0, which is not higher than the installed 1.0.0.1"_s;
    QTest::newRow("equal") << u"1.0.0.1"_s << u"1.0.0.1"_s << u"not higher than"_s;
    QTest::newRow("equal, written otherwise")
        << u"01.0.0.1"_s << u"01.0.0.1"_s << u"not higher than"_s;
    QTest::newRow("renamed higher")
        << u"1.0.0.1"_s << NewVersion << u"version 1.0.0.1, which its name"_s;
    QTest::newRow("not four numbers") << u"2.0"_s << u"2.0"_s << u"is not four numbers"_s;
}

// A package that would take the installation back, or replay it, is refused like any bad one.
void TestUpdater::versionNotHigherIsRefused()
{
    QFETCH(QString, signedVersion);
    QFETCH(QString, namedVersion);
    QFETCH(QString, reason);
    QVERIFY(startStandIn(m_install + u'/' + m_server));
    const qint64 oldPid = m_standIns.front()->processId();
    const Files before = contentOf(m_install);
    // Built by hand because packageName can name no version but NewVersion.
    const QString name = GetFileBaseName(m_server) + u'.' + namedVersion + u".zip"_s;
    WritePackage(m_install + u'/' + name, signedVersion, {{m_server, m_newServer, 0755}}, *m_key);

    const auto output = runKuvo({m_server, name});
    QVERIFY(output);
    QCOMPARE(output->size(), 1);
    QVERIFY2(output->first().startsWith(u"PackageError: "_s) && output->first().contains(reason),
             qPrintable(output->first()));
    QCOMPARE(runningFrom(m_rootPath), QList<qint64>{oldPid});
    QCOMPARE(contentOf(m_install), before);
}

// The package is valid but for the capitals in its extension. Unlike a refused package it is
// neither installed nor deleted, and kuvo says so in one line.
void TestUpdater::upperCaseZipIsLeftAlone()
{
    QVERIFY(startStandIn(m_install + u'/' + m_server));
    const qint64 oldPid = m_standIns.front()->processId();
    const QString name = packageName(u".ZIP"_s);
    WritePackage(m_install + u'/' + name, NewVersion, {{m_server, m_newServer, 0755}}, *m_key);
    // Taken after the package is written, so the comparison at the end demands that the package is
    // still there.
    const Files before = contentOf(m_install);

    const auto output = runKuvo({m_server, name});
    QVERIFY(output);
    QCOMPARE(output->size(), 1);
    QVERIFY2(output->first().contains(u"left alone"_s), qPrintable(output->first()));
    QCOMPARE(runningFrom(m_rootPath), QList<qint64>{oldPid});
    QCOMPARE(contentOf(m_install), before);
}

void TestUpdater::withoutArgumentsDoesNothing()
{
    QVERIFY(startStandIn(m_install + u'/' + m_server));
    const qint64 oldPid = m_standIns.front()->processId();
    // A valid package lies ready, so it is the missing arguments, not a missing package, that keep
    // kuvo from acting.
    WritePackage(m_install + u'/' + packageName(), NewVersion, {{m_server, m_newServer, 0755}},
                 *m_key);
    // Includes the package, which therefore has to survive the run.
    const Files before = contentOf(m_install);

    const auto output = runKuvo({});
    QVERIFY(output);
    QCOMPARE(*output, QStringList());
    QCOMPARE(runningFrom(m_rootPath), QList<qint64>{oldPid});
    QCOMPARE(contentOf(m_install), before);
}

// Ties the packaging tool to the updater: the tool gets a server from another folder, writes into
// the installation folder and prints the package's full path, which has to be the name kuvo's
// tests use.
void TestUpdater::packageToolMakesAnAcceptedPackage()
{
    const QString server = inRoot(u"other/"_s + m_server);
    QVERIFY(QFile::copy(QString::fromUtf8(NEW_STAND_IN_FILE), server));
    QProcess tool;
    tool.start(QString::fromUtf8(MAKE_PACKAGE_FILE),
               {server, QString::fromUtf8(PRIVATE_KEY_FILE), NewVersion, m_install});
    QVERIFY(tool.waitForFinished(Patience));
    QCOMPARE(tool.exitCode(), 0);
    const QString package = m_install + u'/' + packageName();
    QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), package);

    // The check kuvo makes, with the key it trusts.
    const UpdatePackage made(package, Ed25519Key::fromPublicPem(m_key->publicPem()));
    // The manifest and its signature are entries of the archive too but are not counted among the
    // files, so one server gives a size of 1.
    QCOMPARE(made.files().size(), 1);
    QCOMPARE(made.files().front().path, m_server);
    // Permission bits alone, without the file type that an archive entry's mode also carries.
    QCOMPARE(made.files().front().permissions, 0755u);
}

void TestUpdater::packageToolRefusesAWrongVersion()
{
    const QString server = inRoot(u"other/"_s + m_server);
    QVERIFY(QFile::copy(QString::fromUtf8(NEW_STAND_IN_FILE), server));
    QProcess tool;
    tool.start(QString::fromUtf8(MAKE_PACKAGE_FILE),
               {server, QString::fromUtf8(PRIVATE_KEY_FILE), u"9.9.9.9"_s, m_install});
    QVERIFY(tool.waitForFinished(Patience));
    QCOMPARE(tool.exitCode(), 1);
    const QString error = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(error.contains(u"not 9.9.9.9"_s), qPrintable(error));
    // The refusal must leave no package behind under the wrong version's name, where it could be
    // taken for a finished one.
    QVERIFY(!QFile::exists(m_install + u'/' + GetFileBaseName(m_server) + u".9.9.9.9.zip"_s));
}

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
