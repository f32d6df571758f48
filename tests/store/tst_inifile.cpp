/*
 * Puts an INI store through its paces on real files in a temporary folder. A test writes exact
 * bytes, reads them through an IniFile or changes them in an update, then compares the bytes on
 * disk, the document the store still holds and the names left in the folder. Changes made behind
 * the store's back use fixed modification times and renames, so that a test decides what the store
 * can notice. The hand-out helpers build matching before and after texts around one typical
 * change. A commit writes UTF-8 with a byte-order mark and LF line ends, so a text without the
 * mark shows that nothing was written.
 */
#include "CommitCounter.h"
#include "StderrCapture.h"
#include "TestFiles.h"
#include "common/Errors.h"
#include "common/FileLock.h"
#include "common/TextEncoding.h"
#include "store/IniFile.h"

#include <QDir>
#include <QSaveFile>
#include <QStringEncoder>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

using namespace Qt::StringLiterals;

// The key list on disk: what an operator's edit, a crash or a refused write may do to it.
class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void missingFileReadsEmptyAndFirstWriteCreatesIt();
    void unchangedFileIsNotReadAgain();
    void changesOnDiskAreSeen_data();
    void changesOnDiskAreSeen();
    void oneCommitPerUpdateAndNoneWithoutChange();
    void refusedWriteKeepsTheFile_data();
    void refusedWriteKeepsTheFile();
    void refusedTextKeepsFileAndCache();
    void unreadableFileIsAnError();
    void olderCp949FileIsRewrittenAsUtf8();
    void undecodableFileIsNeverRewritten_data();
    void undecodableFileIsNeverRewritten();
    void unreadableLinesAreKeptByteForByte_data();
    void unreadableLinesAreKeptByteForByte();
    void writerWaitsForAnotherWritersLock();
    void lockNotGrantedInTimeIsAnError();
    void nestedUpdatesCommitOnce();
    void actionsRunOnlyAfterTheCommit();
    void transactionSeesTheFileAsItIsNow();
    void leftoversOfAKilledWriterAreRemoved();

private:
    // The folder's files but the lock file, which every writer leaves in place.
    QStringList folderEntries() const
    {
        // Comparing this list with List.ini alone shows that an update left no temporary file
        // behind. Taking out the lock file's name does nothing when no writer has made one yet.
        QStringList files = QDir(m_dir->path()).entryList(QDir::Files);
        files.removeOne(u"List.ini.lock"_s);
        return files;
    }

    // Replacing the pointer in init() destroys the previous folder with its contents, so no test
    // sees another one's files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

namespace {

// Restores the file's modification time, so that only its size or identity can give a change away.
void setModifiedTime(const QString &path, time_t seconds)
{
    // Sets the access and the modification time alike, in whole seconds. It has to follow the last
    // write to the file, since a write moves the time again.
    struct utimbuf times = {seconds, seconds};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// A key list with lines a test puts in: before the first section, in the pool after its first
// key, between the pool and the holders, and at the end. The lines in a list end with `lineEnd`.
struct KeyListLines
{
    QByteArrayList preamble;
    QByteArrayList pool;
    QByteArrayList between;
    QByteArrayList end;
};

// The last line gets a line end too, and an empty list gives an empty text, so unused parts of a
// key list leave no blank line.
QByteArray joinLines(const QByteArrayList &lines, const QByteArray &lineEnd)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + lineEnd;
    return text;
}

QByteArray beforeHandOut(const KeyListLines &lines, const QByteArray &lineEnd)
{
    const auto join = [&lineEnd](const QByteArrayList &part) {
        return joinLines(part, lineEnd);
    };
    return join(lines.preamble) + join({"[Diablo2_LastUseCdkey]", "CD34=10.0.0.9", "[Diablo2]"})
           + join({"AB12=1"}) + join(lines.pool) + join({"CD34=1"}) + join(lines.between)
           + join({"[UseCdkey]", "CD34=10.0.0.9"}) + join(lines.end);
}

// After handOut(): AB12 held by 10.0.0.2, CD34 gone from the pool, the last-use section anew.
QByteArray afterHandOut(const KeyListLines &lines)
{
    // The line end is LF whatever the text before had, because a commit writes every line that
    // way. Lines from the end part stay ahead of the new AB12 holder, which is appended to the
    // section after them.
    const auto join = [](const QByteArrayList &part) {
        return joinLines(part, "\n");
    };
    return Utf8ByteOrderMark + join(lines.preamble) + join({"[Diablo2]", "AB12=1"})
           + join(lines.pool) + join(lines.between) + join({"[UseCdkey]", "CD34=10.0.0.9"})
           + join(lines.end) + join({"AB12=10.0.0.2", "[Diablo2_LastUseCdkey]", "AB12=10.0.0.2"});
}

// The last-use section is removed before it is set again, which drops its old CD34 entry and moves
// it from the top of the file to the bottom. Lines that stood before it as a preamble must survive
// that removal.
void handOut(IniDocument &doc)
{
    doc.setValue(u"UseCdkey"_s, u"AB12"_s, u"10.0.0.2"_s);
    doc.removeSection(u"Diablo2_LastUseCdkey"_s);
    doc.setValue(u"Diablo2_LastUseCdkey"_s, u"AB12"_s, u"10.0.0.2"_s);
    doc.removeEntry(u"Diablo2"_s, u"CD34"_s);
}

} // namespace

// Qt Test calls this before each test function and each data row. Only the folder is made;
// List.ini does not exist until a test or the store writes it.
void TestIniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(u"List.ini"_s);
}

void TestIniFile::missingFileReadsEmptyAndFirstWriteCreatesIt()
{
    // A missing file is a normal state, not an error: it reads as a document without sections, and
    // a lookup in it gives an empty string.
    IniFile file(m_path);
    QVERIFY(!file.exists());
    QVERIFY(file.document().sectionNames().isEmpty());
    QCOMPARE(file.document().value(u"Diablo2"_s, u"AB"_s), QString());

    file.update([](IniDocument &doc) { doc.setValue(u"Diablo2"_s, u"AB"_s, u"1"_s); });
    QVERIFY(file.exists());
    QCOMPARE(readFile(m_path), QByteArray("\xEF\xBB\xBF[Diablo2]\nAB=1\n"));
}

void TestIniFile::unchangedFileIsNotReadAgain()
{
    writeFile(m_path, "[A]\nx=1\n");
    setModifiedTime(m_path, 1'700'000'000);
    IniFile file(m_path);
    QCOMPARE(file.document().value(u"A"_s, u"x"_s), u"1"_s);

    // Same size, same time, same file: the cache answers, proving that nothing was parsed.
    {
        // ReadWrite does not truncate, so the 8 new bytes go over the 8 old ones in the same file.
        // Size and identity stay, and the time is put back below.
        QFile inPlace(m_path);
        QVERIFY(inPlace.open(QIODevice::ReadWrite));
        inPlace.write("[A]\nx=2\n");
    }
    setModifiedTime(m_path, 1'700'000'000);
    // The old value is the expected one here: a store that parsed the file again would answer 2.
    QCOMPARE(file.document().value(u"A"_s, u"x"_s), u"1"_s);
}

void TestIniFile::changesOnDiskAreSeen_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("edited, other size") << u"size"_s;
    QTest::newRow("edited, same size, new time") << u"time"_s;
    QTest::newRow("replaced by another file of the same size and time") << u"identity"_s;
    QTest::newRow("deleted") << u"deleted"_s;
}

void TestIniFile::changesOnDiskAreSeen()
{
    QFETCH(QString, how);
    writeFile(m_path, "[A]\nx=1\n");
    setModifiedTime(m_path, 1'700'000'000);
    IniFile file(m_path);
    QCOMPARE(file.document().value(u"A"_s, u"x"_s), u"1"_s);

    QString expected = u"2"_s;
    if (how == u"size") {
        writeFile(m_path, "[A]\nx=2\ny=3\n");
    } else if (how == u"time") {
        writeFile(m_path, "[A]\nx=2\n");
        setModifiedTime(m_path, 1'700'000'100);
    } else if (how == u"identity") {
        // The other file has the same 8 bytes of length and the same time, so after the rename
        // only the file's identity tells the two apart.
        const QString other = m_dir->filePath(u"edited.ini"_s);
        writeFile(other, "[A]\nx=2\n");
        setModifiedTime(other, 1'700'000'000);
        QVERIFY(
            ::rename(QFile::encodeName(other).constData(), QFile::encodeName(m_path).constData())
            == 0);
    } else {
        QVERIFY(QFile::remove(m_path));
        // A deleted file must read as empty; the value read earlier must not live on in the cache.
        expected.clear();
    }
    QCOMPARE(file.document().value(u"A"_s, u"x"_s), expected);
}

void TestIniFile::oneCommitPerUpdateAndNoneWithoutChange()
{
    writeFile(m_path, "[UseCdkey]\n[Diablo2_LastUseCdkey]\nOLD=10.0.0.9\n");
    setModifiedTime(m_path, 1'700'000'000);
    IniFile file(m_path);

    // Removing an entry that is not there changes nothing, so no commit may follow. The old
    // modification time is the proof, as a commit would have moved it to the present.
    file.update([](IniDocument &doc) { doc.removeEntry(u"UseCdkey"_s, u"missing"_s); });
    QCOMPARE(QFileInfo(m_path).lastModified().toSecsSinceEpoch(), 1'700'000'000);

    // Three changes in one update reach the disk together. OLD goes with the removed section, and
    // the section comes back with the new entry only.
    file.update([](IniDocument &doc) {
        doc.setValue(u"UseCdkey"_s, u"AB"_s, u"10.0.0.2"_s);
        doc.removeSection(u"Diablo2_LastUseCdkey"_s);
        doc.setValue(u"Diablo2_LastUseCdkey"_s, u"AB"_s, u"10.0.0.2"_s);
    });
    QCOMPARE(readFile(m_path), QByteArray("\xEF\xBB\xBF[UseCdkey]\nAB=10.0.0.2\n"
                                          "[Diablo2_LastUseCdkey]\nAB=10.0.0.2\n"));
    QCOMPARE(folderEntries(), QStringList{u"List.ini"_s});
    // Section and key names are found whatever their letter case.
    QCOMPARE(file.document().value(u"usecdkey"_s, u"ab"_s), u"10.0.0.2"_s);
}

void TestIniFile::refusedWriteKeepsTheFile_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("read-only file") << u"read-only"_s;
    QTest::newRow("disk full") << u"full"_s;
    QTest::newRow("folder gone") << u"folder"_s;
}

void TestIniFile::refusedWriteKeepsTheFile()
{
    QFETCH(QString, cause);
    const QByteArray before = "[Diablo2]\nAB=1\n";
    writeFile(m_path, before);
    QString path = m_path;
    // The store gets a path in a folder that does not exist, while List.ini beside it stays as the
    // file that must not change.
    if (cause == u"folder")
        path = m_dir->filePath(u"gone/List.ini"_s);
    IniFile file(path);
    // As a key this takes 100,000 bytes in UTF-8, far above the 4096-byte limit set below, so the
    // write cannot fit.
    const QString big(100'000, u'F');

    rlimit savedLimit = {};
    if (cause == u"read-only") {
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ReadGroup));
    } else if (cause == u"full") {
        // A file-size limit makes the write fail as a full disk would, for any user.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &savedLimit);
        rlimit small = savedLimit;
        // Only the soft limit is lowered. The hard limit stays, so that the process may raise the
        // soft one again afterwards.
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    bool refused = false;
    try {
        file.update([&big](IniDocument &doc) { doc.setValue(u"Diablo2"_s, big, u"1"_s); });
    } catch (const FileError &error) {
        refused = true;
        const QString expected = u"Cannot write "_s + path + u":"_s;
        QVERIFY2(error.message().startsWith(expected), qPrintable(error.message()));
    }
    // The limit holds for the whole process, so it has to go back up before later tests write
    // their files.
    if (cause == u"full")
        ::setrlimit(RLIMIT_FSIZE, &savedLimit);
    QVERIFY(refused);

    QCOMPARE(readFile(m_path), before);
    QCOMPARE(folderEntries(), QStringList{u"List.ini"_s});
    // The failed change must be gone from memory as well, or readers would see a key that is not
    // on disk and a later commit would write it.
    QVERIFY(!file.document().hasEntry(u"Diablo2"_s, big));
}

void TestIniFile::refusedTextKeepsFileAndCache()
{
    writeFile(m_path, "[Steam]\n");
    IniFile file(m_path);
    // The first value is fine by itself, the second holds a line break, which one line of an INI
    // file cannot carry. The exception has to undo both, since an update takes effect as a whole
    // or not at all.
    QVERIFY_THROWS_EXCEPTION(RefusedTextError, file.update([](IniDocument &doc) {
        doc.setValue(u"UseSteam"_s, u"AB_1"_s, u"10.0.0.2"_s);
        doc.setValue(u"ID_UseTime"_s, u"10.0.0.2"_s, u"line\nbreak"_s);
    }));
    QCOMPARE(readFile(m_path), QByteArray("[Steam]\n"));
    QVERIFY(!file.document().hasSection(u"UseSteam"_s));
}

void TestIniFile::unreadableFileIsAnError()
{
    // A folder under the file's name exists but cannot be read as a file. That must raise an error
    // and not pass for a missing file, which would read as an empty list.
    QVERIFY(QDir().mkdir(m_path));
    IniFile file(m_path);
    try {
        file.document();
        QFAIL("no error");
    } catch (const FileError &error) {
        QVERIFY2(error.message().contains(m_path), qPrintable(error.message()));
    }
}

void TestIniFile::olderCp949FileIsRewrittenAsUtf8()
{
    // Written without a byte-order mark, so the store has to tell the encoding from the bytes. The
    // update then turns the old section name into UTF-8 along with the new one.
    writeFile(m_path, encodeCp949(u"[스팀-배그]\nAB_1=CD\n"_s));
    IniFile file(m_path);
    QCOMPARE(file.document().value(u"스팀-배그"_s, u"AB_1"_s), u"CD"_s);
    file.update(
        [](IniDocument &doc) { doc.setValue(u"Use스팀-배그"_s, u"AB_1"_s, u"10.0.0.2"_s); });
    QCOMPARE(readFile(m_path),
             "\xEF\xBB\xBF" + u"[스팀-배그]\nAB_1=CD\n[Use스팀-배그]\nAB_1=10.0.0.2\n"_s.toUtf8());
}

void TestIniFile::undecodableFileIsNeverRewritten_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const auto utf16 = [](const QString &text) -> QByteArray {
        // The encoder writes no byte-order mark by default, so the two mark bytes are put in front
        // by hand. A lone surrogate passes through as it is.
        const QByteArray units = QStringEncoder(QStringConverter::Utf16LE).encode(text);
        return "\xFF\xFE" + units;
    };
    QTest::newRow("UTF-16, half of a surrogate pair")
        << utf16(u"[A]\nx=1\ny=\xD800\n"_s) << u"line 3 is not valid UTF-16"_s;
    QTest::newRow("UTF-16, an odd last byte")
        << utf16(u"[A]\nx=1\n"_s) + 'y' << u"line 3 is not valid UTF-16"_s;
}

void TestIniFile::undecodableFileIsNeverRewritten()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    writeFile(m_path, bytes);
    IniFile file(m_path);
    // The lines that decode can still be read. Only writing is refused, since a rewrite would have
    // to drop or alter what could not be decoded.
    QCOMPARE(file.document().value(u"A"_s, u"x"_s), u"1"_s);
    try {
        file.update([](IniDocument &doc) { doc.setValue(u"A"_s, u"z"_s, u"2"_s); });
        QFAIL("no error");
    } catch (const FileError &error) {
        QVERIFY2(error.message().startsWith(u"Cannot write %1: %2"_s.arg(m_path, reason)),
                 qPrintable(error.message()));
    }
    QCOMPARE(readFile(m_path), bytes);
    QCOMPARE(folderEntries(), QStringList{u"List.ini"_s});
}

void TestIniFile::unreadableLinesAreKeptByteForByte_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("sections");  // as read before the change
    QTest::addColumn<QList<int>>("unreadable"); // the lines before the change

    const QStringList keyList = {u"Diablo2_LastUseCdkey"_s, u"Diablo2"_s, u"UseCdkey"_s};
    const QByteArray crlf = "\r\n";
    // A CP949 lead byte without its trail byte reads in no known encoding.
    const QByteArray memo = encodeCp949(u"; 메모 "_s) + '\xC5';
    // Builds both texts from the same lines, so a row states only where the odd lines stand and
    // their numbers before the change. The expected sections are the three of the plain key list:
    // an unreadable header must not add a fourth.
    const auto row = [&](const char *name, const KeyListLines &lines, const QByteArray &lineEnd,
                         const QList<int> &unreadable) {
        QTest::newRow(name) << beforeHandOut(lines, lineEnd) << afterHandOut(lines) << keyList
                            << unreadable;
    };
    row("a stray CP949 lead byte in a comment", {{}, {memo}, {}, {}}, crlf, {5});
    row("in a value: the entry is not read", {{}, {"EF56=1\xC5"}, {}, {}}, crlf, {5});
    // In CP949 an equals sign cannot be a trail byte, so the lead byte before it stays alone. The
    // same goes for the closing bracket in the header row below.
    row("in a name: the entry is not read", {{}, {"G\xC5=1"}, {}, {}}, crlf, {5});
    row("before the first section", {{memo}, {}, {}, {}}, crlf, {1});
    row("blank lines around it", {{}, {"", memo, ""}, {}, {}}, crlf, {6});
    // Its lines cannot be told to any section by name, nor to the one before: none reads them.
    row("in a section header: the section is not read",
        {{}, {}, {encodeCp949(u"[스팀"_s) + "\xC5]", "IJ78=1", memo}, {}}, crlf, {6, 8});
    row("at the end of a file in LF", {{}, {}, {}, {memo}}, "\n", {8});
    row("several", {{memo}, {memo, memo}, {}, {memo}}, crlf, {1, 6, 7, 11});
    {
        const KeyListLines lines = {{}, {}, {}, {memo}};
        QTest::newRow("at the end, without a line end")
            << beforeHandOut(lines, crlf).chopped(2) << afterHandOut(lines) << keyList
            << QList<int>{8};
    }
    // The rest keeps the encoding it would have alone.
    const QByteArray steam = u"[스팀]"_s.toUtf8();
    const QStringList withSteam = {u"Diablo2_LastUseCdkey"_s, u"Diablo2"_s, u"스팀"_s,
                                   u"UseCdkey"_s};
    {
        // The sequence breaks off after two of its three bytes. The section name further down must
        // still be read as UTF-8, and not as CP949 because of this one line.
        const KeyListLines lines = {
            {}, {u"; 한글 "_s.toUtf8() + "\xED\x95"}, {steam, "AB_1=CD"}, {}};
        QTest::newRow("an invalid UTF-8 sequence in a UTF-8 file")
            << beforeHandOut(lines, "\n") << afterHandOut(lines) << withSteam << QList<int>{5};
    }
    {
        // 창천 in CP949 is valid UTF-8 as well; read alone it is CP949.
        const KeyListLines cp949 = {{}, {memo}, {encodeCp949(u"[창천]"_s), "AB_1=CD"}, {}};
        // Before and after differ in the bytes of the header: it can be read, so it is converted
        // to UTF-8. The comment line keeps its CP949 bytes, even those that would decode.
        const KeyListLines utf8 = {{}, {memo}, {u"[창천]"_s.toUtf8(), "AB_1=CD"}, {}};
        QTest::newRow("CP949 beside it that reads as UTF-8 too")
            << beforeHandOut(cp949, crlf) << afterHandOut(utf8)
            << QStringList{u"Diablo2_LastUseCdkey"_s, u"Diablo2"_s, u"창천"_s, u"UseCdkey"_s}
            << QList<int>{5};
    }
    {
        const KeyListLines cp949 = {{}, {}, {encodeCp949(u"[스팀]"_s), "AB_1=CD"}, {memo}};
        const KeyListLines utf8 = {{}, {}, {steam, "AB_1=CD"}, {memo}};
        QTest::newRow("CP949 beside it")
            << beforeHandOut(cp949, crlf) << afterHandOut(utf8) << withSteam << QList<int>{10};
    }
    {
        // The mark names the encoding: a line of another one is kept as it stands.
        const KeyListLines lines = {{}, {encodeCp949(u"; 메모"_s)}, {steam, "AB_1=CD"}, {}};
        QTest::newRow("CP949 in a file marked UTF-8")
            << Utf8ByteOrderMark + beforeHandOut(lines, "\n") << afterHandOut(lines) << withSteam
            << QList<int>{5};
    }
}

void TestIniFile::unreadableLinesAreKeptByteForByte()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, sections);
    QFETCH(QList<int>, unreadable);
    writeFile(m_path, before);
    IniFile file(m_path);
    StderrCapture log;
    QCOMPARE(file.document().sectionNames(), sections);
    // Both keys are found in their order although an unreadable line may stand between them, and
    // that line adds no entry.
    QCOMPARE(file.document().entries(u"Diablo2"_s),
             (QList<IniDocument::Entry>{{u"AB12"_s, u"1"_s}, {u"CD34"_s, u"1"_s}}));
    // Said once a line, not at each read.
    const quint64 firstRead = file.generation();
    // Writing the same bytes again makes the store read the file a second time, which the
    // generation going up by one shows. The log is checked after that, so a warning repeated at
    // each read would fail the test.
    writeFile(m_path, before);
    QCOMPARE(file.document().unreadableLines().size(), unreadable.size());
    QCOMPARE(file.generation(), firstRead + 1);
    QStringList said;
    for (const int line : std::as_const(unreadable)) {
        said.append(u"TavroCdkey : %1: line %2 cannot be read in any known encoding; it is kept "
                    "byte for byte and not read"_s.arg(m_path)
                        .arg(line));
    }
    QCOMPARE(log.lines(), said);

    file.update(handOut);
    QCOMPARE(readFile(m_path), after);
    // Read anew and changed again, it keeps them as they are.
    writeFile(m_path, after);
    file.update([](IniDocument &doc) { doc.removeEntry(u"UseCdkey"_s, u"AB12"_s); });
    QCOMPARE(readFile(m_path), after.replace("AB12=10.0.0.2\n[", "["));
}

void TestIniFile::writerWaitsForAnotherWritersLock()
{
    writeFile(m_path, "[A]\nx=1\n");
    IniFile file(m_path);
    auto other = std::make_unique<FileLock>(m_path, IniFile::LockTimeout);
    // The lock is let go from a second thread because update() blocks this one. The test needs a
    // LockTimeout longer than these 300 ms.
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.reset();
    });
    file.update([](IniDocument &doc) { doc.setValue(u"A"_s, u"y"_s, u"2"_s); });
    release.join();
    QCOMPARE(readFile(m_path), QByteArray("\xEF\xBB\xBF[A]\nx=1\ny=2\n"));
}

void TestIniFile::lockNotGrantedInTimeIsAnError()
{
    const QByteArray before = "[A]\nx=1\n";
    writeFile(m_path, before);
    IniFile file(m_path);
    // Held until the test ends, so the update waits in vain and gives up. The lock has to work
    // between two holders in one process too.
    const FileLock other(m_path, IniFile::LockTimeout);
    try {
        file.update([](IniDocument &doc) { doc.setValue(u"A"_s, u"y"_s, u"2"_s); });
        QFAIL("no error");
    } catch (const FileError &error) {
        QVERIFY2(error.message().startsWith(u"Cannot write "_s + m_path
                                            + u": another program has held"_s),
                 qPrintable(error.message()));
    }
    QCOMPARE(readFile(m_path), before);
}

void TestIniFile::nestedUpdatesCommitOnce()
{
    writeFile(m_path, "[UseCdkey]\n");
    IniFile file(m_path);
    // Created after the file is written, so that the preparation does not count as a commit.
    CommitCounter commits(m_dir->path());
    file.update([&](IniDocument &) {
        file.update([](IniDocument &doc) { doc.setValue(u"UseCdkey"_s, u"AB"_s, u"10.0.0.2"_s); });
        // Inside the outer update a read shows what the first inner one changed, although nothing
        // is on disk yet. The inner updates join the open transaction, and the outer one commits.
        QCOMPARE(file.document().value(u"UseCdkey"_s, u"AB"_s), u"10.0.0.2"_s);
        file.update([](IniDocument &doc) { doc.setValue(u"UseCdkey"_s, u"CD"_s, u"10.0.0.2"_s); });
        QCOMPARE(commits.commits(), 0);
    });
    QCOMPARE(commits.commits(), 1);
    QCOMPARE(readFile(m_path), QByteArray("\xEF\xBB\xBF[UseCdkey]\nAB=10.0.0.2\nCD=10.0.0.2\n"));
}

void TestIniFile::actionsRunOnlyAfterTheCommit()
{
    IniFile file(m_path);
    QStringList seen;
    // With no transaction open there is nothing to wait for, so the action runs at once.
    file.whenCommitted([&] { seen.append(u"outside"_s); });
    file.update([&](IniDocument &doc) {
        doc.setValue(u"A"_s, u"x"_s, u"1"_s);
        file.whenCommitted([&] {
            // The action looks at the disk itself: x=1 is there only if the commit came first.
            seen.append(readFile(m_path).endsWith("x=1\n") ? u"committed"_s : u"too early"_s);
        });
        QCOMPARE(seen, QStringList{u"outside"_s});
    });
    QCOMPARE(seen, (QStringList{u"outside"_s, u"committed"_s}));

    // A transaction that fails runs none of them.
    QVERIFY_THROWS_EXCEPTION(RefusedTextError, file.update([&](IniDocument &doc) {
        file.whenCommitted([&] { seen.append(u"failed"_s); });
        doc.setValue(u"A"_s, u"y"_s, u"line\nbreak"_s);
    }));
    // This commit succeeds, and the action left over from the failed update must not run with it,
    // so the list stays at two.
    file.update([](IniDocument &doc) { doc.setValue(u"A"_s, u"z"_s, u"3"_s); });
    QCOMPARE(seen.size(), 2);
}

void TestIniFile::transactionSeesTheFileAsItIsNow()
{
    // Another program's commit lands between two transactions of this one, within the same
    // second and at the same size: the second transaction builds on it, not on the cache.
    writeFile(m_path, "[A]\nx=1\n");
    setModifiedTime(m_path, 1'700'000'000);
    IniFile file(m_path);
    QCOMPARE(file.document().value(u"A"_s, u"x"_s), u"1"_s);
    const QString other = m_dir->filePath(u"other.ini"_s);
    writeFile(other, "[A]\nx=2\n");
    setModifiedTime(other, 1'700'000'000);
    QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(m_path).constData())
            == 0);

    // No read comes between the rename and this update, so the update itself has to notice the new
    // file. Built on the cached text it would write x=1 back and lose the other program's change.
    file.update([](IniDocument &doc) { doc.setValue(u"A"_s, u"y"_s, u"3"_s); });
    QCOMPARE(readFile(m_path), QByteArray("\xEF\xBB\xBF[A]\nx=2\ny=3\n"));
}

void TestIniFile::leftoversOfAKilledWriterAreRemoved()
{
    writeFile(m_path, "[A]\nx=1\n");
    // Three near misses that must stay: a different suffix, a tmp ending that is not hexadecimal,
    // and a temporary file of another INI file. Only the name with List.ini and eight hexadecimal
    // digits is a leftover.
    const QStringList kept = {u"List.ini.backup"_s, u"List.ini.tmp-mine"_s,
                              u"cdset.ini.tmp-0badf00d"_s};
    for (const QString &name : kept + QStringList{u"List.ini.tmp-0123abcd"_s})
        writeFile(m_dir->filePath(name), "left");
    IniFile file(m_path);
    // An update that changes nothing is enough to trigger the removal.
    file.update([](IniDocument &) {});
    const QStringList left = folderEntries();
    // Compared as sets, since the order in which the folder lists the names does not matter.
    QCOMPARE(QSet<QString>(left.cbegin(), left.cend()),
             QSet<QString>(kept.cbegin(), kept.cend()) + QSet<QString>{u"List.ini"_s});
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
