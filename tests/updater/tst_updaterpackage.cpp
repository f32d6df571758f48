/*
 * Runs the updater's package, install and process-matching code in-process on real files in a
 * temporary folder. init() gives each test function, and each row of a data-driven one, a new
 * folder holding just an old server file, so a test can compare the folder's content with an exact
 * expected map. Packages are written there, signed with one generated key, and go either through
 * RunUpdate(), to see them refused, or through UpdatePackage and StagedInstall, to check staging,
 * commit, rollback and backup removal step by step.
 */
#include "TestFiles.h"
#include "TestPackages.h"
#include "updater/Ed25519Key.h"
#include "updater/Manifest.h"
#include "updater/PackageWriter.h"
#include "updater/ServerProcesses.h"
#include "updater/StagedInstall.h"
#include "updater/Update.h"
#include "updater/UpdateErrors.h"
#include "updater/UpdatePackage.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace TestPackages;

namespace {

const QString Server = u"Rolvan_Server"_s;
const QString Version = u"2.0.0.0"_s;
const QString PackageName = u"Rolvan_Server.2.0.0.0.zip"_s;

// The message of the PackageError that `run` throws; empty when it throws none.
QString refusal(const std::function<void()> &run)
{
    // Only PackageError is caught, so an exception of another type still fails the test. Callers
    // look for a non-empty reason in the result, so a call that wrongly succeeds fails them too:
    // the empty text contains no reason.
    try {
        run();
    } catch (const PackageError &error) {
        return error.message();
    }
    return {};
}

} // namespace

// The package check, the staged install and the process matching, without running kuvo.
class TestUpdaterPackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void manifestReadsWhatItWrites();
    void malformedManifest_data();
    void malformedManifest();

    void refusedPackage_data();
    void refusedPackage();
    void keylessBuildRefusesEveryPackage();
    void symbolicLinkInTheFolderIsNotFollowed();
    void upperCaseZipIsLeftAlone();

    void installReplacesFilesAndMakesSubFolders();
    void installRolledBackLeavesTheOldFiles();
    void installNotCommittedLeavesNothing();

    void programMatching_data();
    void programMatching();

private:
    // Optional so that init() can build a new folder in place; emplace() first destroys the former
    // QTemporaryDir, which deletes its folder from disk.
    std::optional<QTemporaryDir> m_folder;
    // Made once per test object: packages are signed with it, and RunUpdate() gets its public
    // half, so a refusal does not come from mismatched keys unless a row arranges that.
    Ed25519Key m_key = Ed25519Key::generate();
    // The first file replaces the one init() writes, the second needs a sub-folder that does not
    // exist yet. Their modes differ so that the install test can tell that each file gets its own.
    const QList<PackageFile> m_files = {{Server, "new server", 0755},
                                        {u"data/list.txt"_s, "new list", 0644}};
};

void TestUpdaterPackage::init()
{
    m_folder.emplace();
    QVERIFY(m_folder->isValid());
    writeFile(m_folder->filePath(Server), "old server");
}

void TestUpdaterPackage::manifestReadsWhatItWrites()
{
    // Given out of order on purpose: the expected text lists a before b/c.txt. The byte values
    // check the hex form as well, since 0x01 must keep its leading zero and 0xfe must come out in
    // lower case, 64 digits for each digest.
    const Manifest::Digests digests = {{u"b/c.txt"_s, QByteArray(32, '\x01')},
                                       {u"a"_s, QByteArray(32, '\xfe')}};
    const QByteArray text = Manifest::write({u"Rolvan Server"_s, u"2.0.0.1"_s, digests});
    QCOMPARE(text, "product: Rolvan Server\nversion: 2.0.0.1\n" + QByteArray("fe").repeated(32)
                       + "  a\n" + QByteArray("01").repeated(32) + "  b/c.txt\n");
    const Manifest::Contents read = Manifest::read(text);
    QCOMPARE(read.product, u"Rolvan Server"_s);
    QCOMPARE(read.version, u"2.0.0.1"_s);
    QCOMPARE(read.digests, digests);
}

void TestUpdaterPackage::malformedManifest_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    const QByteArray head = "product: Rolvan Server\nversion: 2.0.0.1\n";
    const QByteArray digest = QByteArray("ab").repeated(32);
    QTest::newRow("upper-case digest") << head + QByteArray("AB").repeated(32) + "  a\n"
                                       << u"line 3 of the manifest"_s;
    QTest::newRow("one blank") << head + digest + " a\n" << u"line 3 of the manifest"_s;
    QTest::newRow("no path") << head + digest + "  \n" << u"line 3 of the manifest"_s;
    // 62 hex digits stand for 31 bytes, one short of a SHA-256 digest.
    QTest::newRow("short digest") << head + digest.left(62) + "  a\n"
                                  << u"line 3 of the manifest"_s;
    QTest::newRow("last line unended")
        << head + digest + "  a\n" + digest + "  b" << u"line 4 of the manifest"_s;
    // Both lines are well formed on their own, so the message names the path and not a line.
    QTest::newRow("path listed twice") << head + digest + "  a\n" + digest + "  a\n"
                                       << u"lists a twice"_s;
    QTest::newRow("no product and version") << digest + "  a\n" << u"line 1 of the manifest"_s;
    QTest::newRow("no version") << "product: Rolvan Server\n" + digest + "  a\n"
                                << u"line 2 of the manifest"_s;
    QTest::newRow("empty version") << "product: Rolvan Server\nversion: \n" + digest + "  a\n"
                                   << u"line 2 of the manifest"_s;
    // With no line to point at, the reason is the missing product.
    QTest::newRow("nothing") << QByteArray() << u"does not name the product"_s;
}

void TestUpdaterPackage::malformedManifest()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    const QString message = refusal([&] { Manifest::read(text); });
    QVERIFY2(message.contains(reason), qPrintable(message));
}

void TestUpdaterPackage::refusedPackage_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("reason");
    // Rows shared through TestPackages come first; those below are built here because they need
    // entry types, paths or signatures of their own.
    for (const Refused &row : refusedPackages(Server, "new server", m_key, Version))
        QTest::newRow(row.name.constData()) << row.bytes << row.reason;

    // A valid server program goes into each package below, so that its absence cannot be the
    // reason for a refusal.
    const Entry program{Server, "new server", S_IFREG | 0755};
    // The signature entries are made over both files, the bad one included. The refusal must
    // therefore come from the check of the entry itself and not from an unlisted file or a wrong
    // signature.
    const auto signedWith = [&](const Entry &entry) {
        return zipOf(QList<Entry>{program, entry}
                     + signatureEntries({program, entry}, m_key, Version));
    };
    QTest::newRow("folder entry") << signedWith({u"data/"_s, {}, S_IFDIR | 0755})
                                  << u"data/ is not a plain file"_s;
    QTest::newRow("symbolic link entry")
        << signedWith({u"link"_s, "/etc", S_IFLNK | 0777}) << u"link is not a plain file"_s;
    // The path is ..\escaped.txt once the literal is read. On Linux a backslash is an ordinary
    // character in a file name, so this row checks that it is refused all the same.
    QTest::newRow("backslash path")
        << signedWith({u"..\\escaped.txt"_s, "escaped"}) << u"unsafe path"_s;
    // Split at the slashes, the path gives data, an empty part and list.txt.
    QTest::newRow("empty path part")
        << signedWith({u"data//list.txt"_s, "list"}) << u"unsafe path"_s;
    // The digest matches the program's real content, which leaves the signature as the only thing
    // wrong in the two rows below.
    const Manifest::Digests digests = {
        {Server, QCryptographicHash::hash("new server", QCryptographicHash::Sha256)}};
    const QByteArray manifest = Manifest::write({Manifest::Product, Version, digests});
    // The signature covers the manifest without its last line. The added line is well formed (64
    // hex digits, two blanks, a path), so the changed bytes are what must be noticed.
    QTest::newRow("manifest changed after signing")
        << zipOf({program,
                  {Manifest::EntryName, manifest + QByteArray("ab").repeated(32) + "  x\n"},
                  {Manifest::SignatureEntryName, m_key.sign(manifest)}})
        << u"not signed with the trusted update key"_s;
    QTest::newRow("signature missing")
        << zipOf({program, {Manifest::EntryName, manifest}}) << u"is not signed: it lacks"_s;
}

// Refused in full before anything is touched: the folder is as it was, the package is gone.
void TestUpdaterPackage::refusedPackage()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, reason);
    writeFile(m_folder->filePath(PackageName), package);
    const QString message =
        refusal([&] { RunUpdate(m_folder->path(), Server, PackageName, m_key.publicPem()); });
    // The reason is checked along with the refusal, so a row cannot pass because its package was
    // turned down for something else.
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(contentOf(m_folder->path()), (QMap<QString, QByteArray>{{Server, "old server"}}));
}

void TestUpdaterPackage::keylessBuildRefusesEveryPackage()
{
    // The package is complete and properly signed, so the missing public key is the only cause
    // left for the refusal.
    WritePackage(m_folder->filePath(PackageName), Version, m_files, m_key);
    const QString message = refusal([&] { RunUpdate(m_folder->path(), Server, PackageName, {}); });
    QVERIFY2(message.contains(u"without an update key"_s), qPrintable(message));
    QCOMPARE(contentOf(m_folder->path()), (QMap<QString, QByteArray>{{Server, "old server"}}));
}

void TestUpdaterPackage::symbolicLinkInTheFolderIsNotFollowed()
{
    const QTemporaryDir elsewhere;
    // The link takes the place of the data folder that data/list.txt needs; an install that
    // followed it would write the new list into the other folder.
    QVERIFY(QFile::link(elsewhere.path(), m_folder->filePath(u"data"_s)));
    WritePackage(m_folder->filePath(PackageName), Version, m_files, m_key);
    const QString message =
        refusal([&] { RunUpdate(m_folder->path(), Server, PackageName, m_key.publicPem()); });
    QVERIFY2(message.contains(u"data is not a plain folder"_s), qPrintable(message));
    QVERIFY(contentOf(elsewhere.path()).isEmpty());
    QCOMPARE(contentOf(m_folder->path()).value(Server), "old server");
}

void TestUpdaterPackage::upperCaseZipIsLeftAlone()
{
    const QString name = u"Rolvan_Server.2.0.0.0.ZIP"_s;
    WritePackage(m_folder->filePath(name), Version, m_files, m_key);
    // Taken after the package is written, so the comparison at the end demands that the package is
    // still there, unlike after the other refusals.
    const auto before = contentOf(m_folder->path());
    const QString message =
        refusal([&] { RunUpdate(m_folder->path(), Server, name, m_key.publicPem()); });
    QVERIFY2(message.contains(u"left alone"_s), qPrintable(message));
    QCOMPARE(contentOf(m_folder->path()), before);
}

void TestUpdaterPackage::installReplacesFilesAndMakesSubFolders()
{
    const QString path = m_folder->filePath(PackageName);
    WritePackage(path, Version, m_files, m_key);
    const UpdatePackage package(path, m_key);
    QVERIFY(package.holds(Server));
    StagedInstall install(m_folder->path(), package);
    // Constructing the install only stages the new files; the old server must stay in place until
    // commit().
    QCOMPARE(readFile(m_folder->filePath(Server)), "old server");
    install.commit();

    // This test drives the classes directly, so it removes the package itself to keep it out of
    // the comparisons.
    QFile::remove(path);
    // The replaced file is kept until the new server has started.
    QCOMPARE(contentOf(m_folder->path()),
             (QMap<QString, QByteArray>{{Server, "new server"},
                                        {Server + u".kuvo-backup"_s, "old server"},
                                        {u"data/list.txt"_s, "new list"}}));
    install.dropBackups();
    QCOMPARE(contentOf(m_folder->path()),
             (QMap<QString, QByteArray>{{Server, "new server"}, {u"data/list.txt"_s, "new list"}}));
    // Follows from the modes in m_files: 0755 has the owner's execute bit, 0644 does not.
    QVERIFY(QFileInfo(m_folder->filePath(Server)).isExecutable());
    const auto listPermissions = QFileInfo(m_folder->filePath(u"data/list.txt"_s)).permissions();
    QVERIFY(!(listPermissions & QFileDevice::ExeOwner));
}

// When the new server does not start, the folder is put back as it was: the replaced files
// return, the added ones go.
void TestUpdaterPackage::installRolledBackLeavesTheOldFiles()
{
    const QString path = m_folder->filePath(PackageName);
    WritePackage(path, Version, m_files, m_key);
    const UpdatePackage package(path, m_key);
    StagedInstall install(m_folder->path(), package);
    // Committed first so that there is something to undo: the replaced server with its backup, and
    // the added list. Comparing the whole map afterwards also shows that no backup is left.
    install.commit();
    install.rollBack();

    QFile::remove(path);
    QCOMPARE(contentOf(m_folder->path()), (QMap<QString, QByteArray>{{Server, "old server"}}));
}

// The staged files are temporary ones (unnamed where the system allows): an install that ends
// before its commit, as when ending the server fails, leaves the folder as it was.
void TestUpdaterPackage::installNotCommittedLeavesNothing()
{
    const QString path = m_folder->filePath(PackageName);
    WritePackage(path, Version, m_files, m_key);
    // The package is part of this snapshot and is not removed later, so anything extra in the
    // folder can only come from the install.
    const auto before = contentOf(m_folder->path());
    {
        // The inner block ends both objects before the folder is compared. Locals are destroyed in
        // reverse order, so the install goes before the package it was built from.
        const UpdatePackage package(path, m_key);
        const StagedInstall install(m_folder->path(), package);
    }
    QCOMPARE(contentOf(m_folder->path()), before);
}

void TestUpdaterPackage::programMatching_data()
{
    QTest::addColumn<QByteArray>("program"); // as /proc/PID/exe reads
    QTest::addColumn<bool>("matches");       // the server file /opt/cafe/Server.exe
    QTest::newRow("the server file") << QByteArray("/opt/cafe/Server.exe") << true;
    // Linux adds " (deleted)" to the link's text once the running file is unlinked, and a server
    // whose file was replaced must still be found.
    QTest::newRow("the server file, renamed away or deleted")
        << QByteArray("/opt/cafe/Server.exe (deleted)") << true;
    QTest::newRow("same name in another folder") << QByteArray("/opt/other/Server.exe") << false;
    QTest::newRow("same name in capitals") << QByteArray("/opt/cafe/SERVER.EXE") << false;
    // This row rules out a match by prefix, the next one a match by the end of the file name.
    QTest::newRow("longer name") << QByteArray("/opt/cafe/Server.exe.old") << false;
    QTest::newRow("name ends alike") << QByteArray("/opt/cafe/MyServer.exe") << false;
    QTest::newRow("only the file name") << QByteArray("Server.exe") << false;
}

void TestUpdaterPackage::programMatching()
{
    QFETCH(QByteArray, program);
    QFETCH(bool, matches);
    // The paths are plain text here; no process is started and no such file has to exist.
    QCOMPARE(ServerProcesses::isServerProgram(program, u"/opt/cafe/Server.exe"_s), matches);
}

// Starts a QCoreApplication only, so the tests need no display. The moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestUpdaterPackage)
#include "tst_updaterpackage.moc"
