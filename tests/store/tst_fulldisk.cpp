// Every writer of the installation's files on a disk that is really full: List.ini through
// rolvan-admin and through the server's hand-out, cdset.ini through the settings, and the server
// program through the updater's staged install. Each must report the system's own reason, keep the
// old file byte for byte and leave no temporary file behind; a file-size limit only imitates this,
// while a small tmpfs filled to its last page is the real thing. Mounting one needs a mount
// namespace of the test's own (with every mount private), so that nothing of it is ever seen by
// the machine's mounts, and it goes with the namespace even if the test dies; rolvan-admin, started
// from the test, inherits it. Without the right to make one (not root), the test skips.

#include "TestFiles.h"
#include "common/Errors.h"
#include "common/StoredText.h"
#include "store/CdKeys.h"
#include "store/KeyList.h"
#include "store/Settings.h"
#include "updater/Ed25519Key.h"
#include "updater/PackageWriter.h"
#include "updater/StagedInstall.h"
#include "updater/UpdatePackage.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString Server = u"Rolvan_Server"_s;
const QString NoSpace = u"No space left on device"_s;
constexpr qint64 PageSize = 4096;

enum class Writer {
    AdminAddKeys, // rolvan-admin add-keys Diablo2 -
    HandOut,      // CdKeys::Set_Cdkey, as the server records a hand-out
    SaveSettings, // Settings::save, as the settings dialog saves
    StageServer,  // StagedInstall of a package with a new server program
};

// A tmpfs of `size` on `folder`, unmounted when the case ends however it ends.
class SmallDisk final
{
public:
    SmallDisk(const QString &folder, const QByteArray &size)
        : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + size + ",mode=0700";
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        // Lazily if something still holds a file there: the folder must not stay covered.
        if (m_mounted && ::umount2(m_folder.constData(), 0) != 0)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    Q_DISABLE_COPY_MOVE(SmallDisk)

    bool mounted() const { return m_mounted; }
    const QString &error() const { return m_error; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_error;
};

// The errno of a write that appends `bytes` to `path` (made when missing); 0 when it is taken
// whole.
int appendTo(const QString &path, const QByteArray &bytes)
{
    const int handle = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (handle < 0)
        return errno;
    qsizetype written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(handle, bytes.constData() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0) {
            error = errno;
            break;
        }
        written += result;
    }
    ::close(handle);
    return error;
}

qint64 freeBytes(const QString &folder)
{
    struct statvfs info = {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

QStringList temporaryFiles(const QString &folder)
{
    return QDir(folder).entryList({u"*.tmp-*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          size / qsizetype(sizeof(quint32)));
    return bytes;
}

QByteArray storedKeyLine(const QString &key, const QByteArray &value)
{
    return EncodeStoredText(key, DefaultStoreKey).toLatin1() + '=' + value + '\n';
}

// Diablo2 keys: D2-HELD held by .21, D2-OFF switched off, D2-FREE free; the store key is the
// default one, and keys are handed out in file order.
QByteArray oldKeyList()
{
    return "[Diablo2]\n" + storedKeyLine(u"D2-HELD"_s, "1") + storedKeyLine(u"D2-OFF"_s, "0")
           + storedKeyLine(u"D2-FREE"_s, "1") + "[UseCdkey]\n"
           + storedKeyLine(u"D2-HELD"_s, "192.168.0.21");
}

const QByteArray OldSetup = "[setup]\nrandom_key=0\ncheck_use_timeout=0\ntimeout_hour=12\n";

} // namespace

Q_DECLARE_METATYPE(Writer)

class TestFullDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void writeOnFullDisk_data();
    void writeOnFullDisk();

private:
    // What the writer reported: the FileError message, or rolvan-admin's standard error.
    struct Report
    {
        bool refused = false;
        QString message;
    };
    Report addKeysWithAdmin(const QString &folder, int keyCount);
    Report handOut(const QString &folder);
    Report saveSettings(const QString &folder);
    Report stageServer(const QString &folder);

    Ed25519Key m_key = Ed25519Key::generate();
    QTemporaryDir m_packages; // on the machine's disk, not the small one
};

void TestFullDisk::initTestCase()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QSKIP(qPrintable(
            u"a mount namespace of its own is not permitted (%1); it needs root"_s.arg(reason)));
    }
    // Private from "/" down before anything is mounted: no mount of the test propagates out.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QFAIL(qPrintable(u"cannot make the mounts private: %1"_s.arg(
            QString::fromLocal8Bit(std::strerror(errno)))));
    QVERIFY(m_packages.isValid());
}

void TestFullDisk::writeOnFullDisk_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QString>("target"); // the old file that must stay as it was
    QTest::addColumn<int>("keyCount");   // keys rolvan-admin adds
    QTest::addColumn<qint64>("room");    // bytes left free once the disk was full

    QTest::newRow("rolvan-admin add-keys on List.ini")
        << Writer::AdminAddKeys << u"List.ini"_s << 1 << qint64(0);
    QTest::newRow("a hand-out on List.ini") << Writer::HandOut << u"List.ini"_s << 0 << qint64(0);
    QTest::newRow("the settings on cdset.ini")
        << Writer::SaveSettings << u"cdset.ini"_s << 0 << qint64(0);
    QTest::newRow("the updater's staged server program")
        << Writer::StageServer << Server << 0 << qint64(0);
    // Room for part of the new content: the write starts and fails midway.
    QTest::newRow("rolvan-admin add-keys on List.ini, room for part of it")
        << Writer::AdminAddKeys << u"List.ini"_s << 600 << 2 * PageSize;
    QTest::newRow("the updater's staged server program, room for part of it")
        << Writer::StageServer << Server << 0 << 2 * PageSize;
}

void TestFullDisk::writeOnFullDisk()
{
    QFETCH(Writer, writer);
    QFETCH(QString, target);
    QFETCH(int, keyCount);
    QFETCH(qint64, room);

    const QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QString folder = mountPoint.path();
    const SmallDisk disk(folder, "64k");
    QVERIFY2(disk.mounted(), qPrintable(u"cannot mount a tmpfs: "_s + disk.error()));

    switch (writer) {
    case Writer::AdminAddKeys:
    case Writer::HandOut:
        writeFile(folder + u"/List.ini"_s, oldKeyList());
        writeFile(folder + u"/cdset.ini"_s, OldSetup);
        break;
    case Writer::SaveSettings:
        writeFile(folder + u"/cdset.ini"_s, OldSetup);
        break;
    case Writer::StageServer:
        writeFile(folder + u"/"_s + Server, randomBytes(3 * PageSize));
        QVERIFY(QFile::setPermissions(folder + u"/"_s + Server,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        break;
    }
    const QString targetPath = folder + u"/"_s + target;
    const QByteArray before = readFile(targetPath);
    QVERIFY(!before.isEmpty());

    // Filled until the system refuses, and a new file cannot take one byte more.
    const QString filler = folder + u"/filler"_s;
    QCOMPARE(std::strerror(appendTo(filler, QByteArray(1024 * 1024, 'f'))), std::strerror(ENOSPC));
    const QString probe = folder + u"/probe"_s;
    QCOMPARE(std::strerror(appendTo(probe, "p")), std::strerror(ENOSPC));
    QVERIFY(QFile::remove(probe));
    if (room > 0)
        QVERIFY(QFile::resize(filler, QFileInfo(filler).size() - room));
    QCOMPARE(freeBytes(folder), room);

    Report report;
    switch (writer) {
    case Writer::AdminAddKeys:
        report = addKeysWithAdmin(folder, keyCount);
        break;
    case Writer::HandOut:
        report = handOut(folder);
        break;
    case Writer::SaveSettings:
        report = saveSettings(folder);
        break;
    case Writer::StageServer:
        report = stageServer(folder);
        break;
    }
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(report.refused, "the write was reported as done on a full disk");
    QCOMPARE(readFile(targetPath), before);
    QCOMPARE(temporaryFiles(folder), QStringList());
    // Whatever the refused write had taken is given back.
    QCOMPARE(freeBytes(folder), room);
    const QString expected = u"Cannot write %1: %2"_s.arg(targetPath, NoSpace);
    QVERIFY2(report.message.contains(expected),
             qPrintable(u"reported \"%1\", expected it to say \"%2\""_s.arg(
                 report.message.trimmed(), expected)));
}

TestFullDisk::Report TestFullDisk::addKeysWithAdmin(const QString &folder, int keyCount)
{
    QByteArray keys;
    for (int i = 1; i <= keyCount; ++i)
        keys += "NEW-KEY-" + QByteArray::number(i).rightJustified(6, '0') + '\n';

    QProcess admin;
    admin.setWorkingDirectory(folder);
    admin.start(QString::fromUtf8(ROLVAN_ADMIN),
                {u"--list"_s, folder + u"/List.ini"_s, u"add-keys"_s, u"Diablo2"_s, u"-"_s});
    admin.write(keys);
    admin.closeWriteChannel();
    const bool ended = admin.waitForFinished(30000) && admin.exitStatus() == QProcess::NormalExit;
    const QString out = QString::fromUtf8(admin.readAllStandardOutput());
    const QString err = QString::fromUtf8(admin.readAllStandardError());
    if (!ended) {
        admin.kill();
        admin.waitForFinished();
    }
    [&] {
        QVERIFY2(ended, qPrintable(admin.errorString()));
        QVERIFY2(out.isEmpty(), qPrintable(u"said on stdout: "_s + out));
        QCOMPARE(admin.exitCode(), 1);
        QVERIFY2(err.startsWith(u"rolvan-admin: "_s) && err.endsWith(u'\n')
                     && err.count(u'\n') == 1,
                 qPrintable(u"not one line on stderr: "_s + err));
    }();
    return {admin.exitCode() != 0, err};
}

TestFullDisk::Report TestFullDisk::handOut(const QString &folder)
{
    Settings settings(folder + u"/cdset.ini"_s);
    KeyList list(folder + u"/List.ini"_s, settings);
    CdKeys cdKeys(list);
    QSignalSpy changed(&cdKeys, &CdKeys::cdKeysChanged);

    const QString key = cdKeys.Get_Cdkey(u"Diablo2"_s);
    [&] {
        QCOMPARE(key, u"D2-FREE"_s);
    }();
    Report report;
    try {
        cdKeys.Set_Cdkey(u"Diablo2"_s, key, u"192.168.0.31"_s);
    } catch (const FileError &error) {
        report = {true, error.message()};
    }
    // The store goes on as if the hand-out never happened: the key is free, and no view was told
    // of a change.
    [&] {
        QVERIFY(cdKeys.Get_UseCdkey_Ip(key).isEmpty());
        QCOMPARE(cdKeys.Get_UseCdkey_Ip(u"D2-HELD"_s), u"192.168.0.21"_s);
        QCOMPARE(changed.count(), 0);
    }();
    return report;
}

TestFullDisk::Report TestFullDisk::saveSettings(const QString &folder)
{
    Settings settings(folder + u"/cdset.ini"_s);
    Report report;
    try {
        settings.save(true, true);
    } catch (const FileError &error) {
        report = {true, error.message()};
    }
    [&] {
        QCOMPARE(settings.Get_RandomKey(), false);
        QCOMPARE(settings.Get_CheckUseTimeout(), false);
    }();
    return report;
}

TestFullDisk::Report TestFullDisk::stageServer(const QString &folder)
{
    // Bigger than the whole disk, and random so that the package cannot shrink it.
    const QString path = m_packages.filePath(u"Rolvan_Server.2.0.0.0.zip"_s);
    WritePackage(path, u"2.0.0.0"_s, {{Server, randomBytes(96 * 1024), 0755}}, m_key);
    const UpdatePackage package(path, m_key);
    Report report;
    try {
        StagedInstall install(folder, package);
        install.commit();
    } catch (const FileError &error) {
        report = {true, error.message()};
    }
    return report;
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
