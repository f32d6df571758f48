#include "common/AtomicFile.h"
#include "common/Errors.h"
#include "common/FileLock.h"
#include "ops/ReportLog.h"
#include "store/CdKeys.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// What the programs create in the installation's folder is for the whole group: the service and
// the operators each have their own umask, and a file one of them creates must not lock out the
// others. A file that exists keeps the mode it has. No set-id mode is asked for: CTest runs these
// once more where such modes are refused, in a setgid folder, as the service's unit has it.
class TestFileModes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdForTheGroup_data();
    void createdForTheGroup();
    void existingFileKeepsItsMode_data();
    void existingFileKeepsItsMode();
    void lockFileIsNeverFollowedThroughALink();
};

namespace {

// Creates what it stands for in the folder and returns its path.
using Creator = std::function<QString(const QString &folder)>;

QString addKeys(const QString &folder)
{
    Settings settings(QDir(folder).filePath(u"cdset.ini"_s));
    KeyList list(QDir(folder).filePath(u"List.ini"_s), settings);
    CdKeys(list).addKeys(u"Diablo2"_s, {u"D2-0001"_s});
    return list.file().path();
}

QString writeReport(const QString &folder)
{
    ReportLog report(folder, 30);
    UsageEvent event;
    event.time = QDateTime::currentDateTimeUtc();
    event.pool = u"Diablo2"_s;
    event.clientIp = u"10.0.0.2"_s;
    report.record(event);
    report.flush();
    return QDir(folder).filePath(u"report"_s);
}

mode_t modeOf(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Sets the umask for the life of the object.
class Umask
{
public:
    explicit Umask(mode_t mask)
        : m_saved(::umask(mask))
    {}
    ~Umask() { ::umask(m_saved); }
    Q_DISABLE_COPY_MOVE(Umask)

private:
    mode_t m_saved;
};

} // namespace

void TestFileModes::createdForTheGroup_data()
{
    QTest::addColumn<int>("mask"); // the umask of the creating program
    QTest::addColumn<Creator>("create");
    QTest::addColumn<QString>("relativePath"); // what to look at, in the folder
    QTest::addColumn<int>("mode");

    const QList<std::pair<const char *, std::pair<Creator, std::pair<QString, int>>>> creators{
        {"List.ini by a hand-out", {addKeys, {u"List.ini"_s, 0660}}},
        {"its lock file", {addKeys, {u"List.ini.lock"_s, 0660}}},
        // Its setgid bit comes from the folder it is in, never from a mode asked for.
        {"the report folder", {writeReport, {u"report"_s, 0770}}},
        {"a report day file",
         {writeReport,
          {u"report/"_s + QDate::currentDate().toString(u"yyyy-MM-dd") + u".jsonl"_s, 0660}}},
        {"a downloaded file",
         {[](const QString &folder) {
              SaveFile(QDir(folder).filePath(u"game.json"_s), "{}");
              return QString();
          },
          {u"game.json"_s, 0660}}},
    };
    // The service's own (UMask=0007), and two of an operator.
    for (const mode_t mask : {mode_t(007), mode_t(022), mode_t(077)}) {
        for (const auto &[name, creator] : creators) {
            QTest::addRow("%s, umask %03o", name, unsigned(mask))
                << int(mask) << creator.first << creator.second.first << creator.second.second;
        }
    }
}

void TestFileModes::createdForTheGroup()
{
    QFETCH(int, mask);
    QFETCH(Creator, create);
    QFETCH(QString, relativePath);
    QFETCH(int, mode);
    QTemporaryDir dir;
    {
        const Umask masked{mode_t(mask)};
        create(dir.path());
    }
    const mode_t made = modeOf(dir.filePath(relativePath));
    QCOMPARE(QString::number(made & 0777, 8), QString::number(mode, 8));
    // Under the service's umask a folder takes the setgid bit of its parent, sandboxed or not.
    if (QFileInfo(dir.filePath(relativePath)).isDir() && (mask & 0070) == 0)
        QCOMPARE(made & S_ISGID, modeOf(dir.path()) & S_ISGID);
}

void TestFileModes::existingFileKeepsItsMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0640, readable by the group only") << 0640;
    QTest::newRow("0600, the owner's alone") << 0600;
}

void TestFileModes::existingFileKeepsItsMode()
{
    QFETCH(int, mode);
    QTemporaryDir dir;
    addKeys(dir.path());
    const QString list = dir.filePath(u"List.ini"_s);
    const QString lock = FileLock::lockPathFor(list);
    QVERIFY(::chmod(QFile::encodeName(list).constData(), mode_t(mode)) == 0);
    QVERIFY(::chmod(QFile::encodeName(lock).constData(), mode_t(mode)) == 0);
    addKeys(dir.path()); // a second commit: the file is replaced, its lock file opened again
    QCOMPARE(QString::number(modeOf(list), 8), QString::number(mode, 8));
    QCOMPARE(QString::number(modeOf(lock), 8), QString::number(mode, 8));
}

void TestFileModes::lockFileIsNeverFollowedThroughALink()
{
    QTemporaryDir dir;
    const QString list = dir.filePath(u"List.ini"_s);
    const QString elsewhere = dir.filePath(u"elsewhere"_s);
    QVERIFY(QFile::link(elsewhere, FileLock::lockPathFor(list)));
    QVERIFY_THROWS_EXCEPTION(LockError, FileLock(list, std::chrono::milliseconds(0)));
    QVERIFY(!QFile::exists(elsewhere));
}

QTEST_GUILESS_MAIN(TestFileModes)
#include "tst_filemodes.moc"
