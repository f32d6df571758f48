/*
 * Runs the real rolvan-admin as a child process and checks its exit code, its two outputs and the
 * pools it leaves behind. Before each data row init() makes a fresh folder with a cdset.ini; a
 * test then usually fills List.ini with writePools(), starts the program through runOnList() or
 * run(), and reads the pools back with poolRows(). The expected rows, row numbers and counts in
 * the data tables all rest on the entries writePools() stores and on their order, so a change
 * there has to be carried through the tables.
 */
#include "TestFiles.h"
#include "common/IniDocument.h"
#include "common/StoredText.h"
#include "store/Store.h"

#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Not the default, so that only a program that reads cdset.ini beside List.ini finds the keys.
constexpr quint16 StoreKey = 4321;

// Both ends of a pseudo-terminal, closed when the test ends however it ends.
struct Terminal
{
    // A failed openpty shows as a descriptor still at -1, which the test checks before it starts
    // the program.
    Terminal() { ::openpty(&controller, &device, nullptr, nullptr, nullptr); }
    ~Terminal()
    {
        ::close(controller);
        ::close(device);
    }
    // A copy would close the same two descriptors a second time.
    Q_DISABLE_COPY_MOVE(Terminal)

    int controller = -1;
    int device = -1;
};

// A pool's rows read back through the store: "key on|off holder" or "id password suffix holder".
QStringList rowsOf(const QString &folder, const QString &section)
{
    // A store of its own for each call, so the rows come from the file as it is now and not from
    // anything the store that wrote the pools still holds.
    Store store(folder);
    QStringList rows;
    if (CdKeys::GameTypes.contains(section)) {
        for (const CdKeys::Row &row : store.cdKeys().rows(section)) {
            const QString enabled = row.enabled ? u"on"_s : u"off"_s;
            // A free key has an empty holder; trimming takes off the blank that would be left at
            // the end, giving "1 on".
            rows.append(u"%1 %2 %3"_s.arg(row.key, enabled, row.holderIp).trimmed());
        }
    } else {
        // Only the ends are trimmed, so an empty password still shows as two blanks in a row:
        // "carol  14".
        for (const Accounts::Row &row : store.accounts().rows(section))
            rows.append(
                u"%1 %2 %3 %4"_s.arg(row.id, row.password, row.suffix, row.holderIp).trimmed());
    }
    return rows;
}

} // namespace

// rolvan-admin as an operator runs it: the real program on a List.ini in a temporary folder, its
// output and exit code, and what the file holds afterwards as the server's store reads it.
class TestAdmin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void addKeys_data();
    void addKeys();
    void addKeysSavesTheGoodAndNamesTheRefused_data();
    void addKeysSavesTheGoodAndNamesTheRefused();
    void addAccount_data();
    void addAccount();
    void terminalPasswordIsNotEchoed();
    void list_data();
    void list();
    void status();
    void resetAndDelete_data();
    void resetAndDelete();
    void errors_data();
    void errors();
    void usage_data();
    void usage();
    void defaultFilesLieBesideTheProgram();
    void folderThatCannotBeEntered();

private:
    // When the program did not run to its end, err holds the reason QProcess gives instead of the
    // program's own error output.
    struct Result
    {
        int exitCode; // -1 when the program did not run to its end
        QString out;
        QString err;
    };

    // Runs `program` to its end in the test's folder, with `input` on its standard input.
    Result run(const QStringList &arguments, const QByteArray &input = {},
               const QString &program = QString::fromUtf8(ROLVAN_ADMIN));
    // The same on the test's List.ini.
    Result runOnList(const QStringList &arguments, const QByteArray &input = {})
    {
        // The option goes before the command, and the path is absolute, so the file is found
        // whatever the working folder is.
        return run(QStringList{u"--list"_s, m_listPath} + arguments, input);
    }
    void writePools();
    QStringList poolRows(const QString &section) { return rowsOf(m_dir->path(), section); }

    // Held by pointer so that init() can put a new folder in its place for every data row.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_listPath;
};

// Qt Test calls this before every test function and every data row, so no row sees what another
// one stored.
void TestAdmin::init()
{
    // Assigning the new folder destroys the previous one, which removes its files from the disk.
    m_dir = std::make_unique<QTemporaryDir>();
    m_listPath = m_dir->filePath(u"List.ini"_s);
    // The settings must be there before the first store is opened, since the passwords and keys
    // are scrambled with this store key. List.ini itself is not made here.
    writeFile(m_dir->filePath(u"cdset.ini"_s),
              "[setup]\nstore_key=" + QByteArray::number(StoreKey) + '\n');
}

// Gives exit code -1 when the program cannot be started, crashes or takes longer than 30 seconds,
// so that no expected exit code can match by accident.
TestAdmin::Result TestAdmin::run(const QStringList &arguments, const QByteArray &input,
                                 const QString &program)
{
    QProcess process;
    // Relative file names in the arguments, such as "keys.txt", are looked up in this folder.
    process.setWorkingDirectory(m_dir->path());
    process.start(program, arguments);
    process.write(input);
    // Closing the channel gives the program the end of its input; without it a command that reads
    // keys up to the end would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QString(), process.errorString()};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Two CD-key pools and two account services, some entries held, through the store itself:
//   Diablo2      KEY-1 on, held by .21 | KEY-2 off | 1 on
//   Diablo2_Exp  EXP-1 off, held by .21
//   Steam        alice/abcdef held by .35 | bob/abcde held by .36 | alice/xy | carol/(empty)
//   RockStar     2/pw | zed/pw2 held by .37
void TestAdmin::writePools()
{
    // The store is closed when this function returns, before the program under test is started on
    // the same file.
    Store store(m_dir->path());
    // The third key is named "1" on purpose: it stands in row 3, so an argument "1" can mean this
    // key or row 1, and the tests can tell which was taken.
    store.cdKeys().addKeys(u"Diablo2"_s, {u"KEY-1"_s, u"KEY-2"_s, u"1"_s});
    store.cdKeys().setKeyEnabled(u"Diablo2"_s, u"KEY-2"_s, false);
    store.cdKeys().addKeys(u"Diablo2_Exp"_s, {u"EXP-1"_s});
    store.cdKeys().setKeyEnabled(u"Diablo2_Exp"_s, u"EXP-1"_s, false);
    store.cdKeys().Set_Cdkey(u"Diablo2"_s, u"KEY-1"_s, u"192.168.0.21"_s);
    // EXP-1 is switched off first and given a holder afterwards, which makes an entry that is both
    // off and held.
    store.cdKeys().Set_Cdkey(u"Diablo2_Exp"_s, u"EXP-1"_s, u"192.168.0.21"_s);

    // Two accounts share the ID alice and differ in password and suffix, for the tests on
    // ambiguous IDs. The RockStar account "2" stands in row 1, so that its ID collides with the
    // number of zed's row.
    const struct
    {
        QString service, id, password;
        quint32 suffix;
        QString holderIp;
    } accounts[] = {
        {u"Steam"_s, u"alice"_s, u"abcdef"_s, 11, u"192.168.0.35"_s},
        {u"Steam"_s, u"bob"_s, u"abcde"_s, 12, u"192.168.0.36"_s},
        {u"Steam"_s, u"alice"_s, u"xy"_s, 13, QString()},
        {u"Steam"_s, u"carol"_s, QString(), 14, QString()},
        {u"RockStar"_s, u"2"_s, u"pw"_s, 21, QString()},
        {u"RockStar"_s, u"zed"_s, u"pw2"_s, 22, u"192.168.0.37"_s},
    };
    for (const auto &account : accounts) {
        store.accounts().addAccount(account.service, account.id, account.password, account.suffix);
        if (!account.holderIp.isEmpty()) {
            // The suffix is passed along with the ID, because the ID alone would not tell the two
            // alice accounts apart.
            store.accounts().replaceHoldingsWith(account.service, account.id,
                                                 QString::number(account.suffix), account.holderIp);
        }
    }
}

// Every row feeds the same three keys. In Diablo2 KEY-2 is listed already, so two are added, and
// they follow the old ones in input order.
void TestAdmin::addKeys_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fromFile"); // the keys come from a file named last, else from stdin
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("out");

    // KEY-2 is listed and switched off: it stays so.
    const QStringList diablo = {u"KEY-1 on 192.168.0.21"_s, u"KEY-2 off"_s, u"1 on"_s,
                                u"NEW-1 on"_s, u"NEW-2 on"_s};
    const QString added = u"Diablo2: 2 added, 1 already listed\n"_s;
    QTest::newRow("from a file") << QStringList{u"add-keys"_s, u"Diablo2"_s} << true << u"Diablo2"_s
                                 << diablo << added;
    // The section is typed in capitals, yet the report and the file must use the spelling Diablo2.
    QTest::newRow("from stdin, any case")
        << QStringList{u"add-keys"_s, u"DIABLO2"_s} << false << u"Diablo2"_s << diablo << added;
    QTest::newRow("from stdin by -") << QStringList{u"add-keys"_s, u"diablo2"_s, u"-"_s} << false
                                     << u"Diablo2"_s << diablo << added;
    // The pool is new, so KEY-2 counts as added here and is on: a key listed in Diablo2 does not
    // matter to another section.
    QTest::newRow("new section spelled as the server does")
        << QStringList{u"add-keys"_s, u"warcraft3_EXP"_s} << false << u"WarCraft3_Exp"_s
        << QStringList{u"NEW-1 on"_s, u"KEY-2 on"_s, u"NEW-2 on"_s}
        << u"WarCraft3_Exp: 3 added, 0 already listed\n"_s;
}

void TestAdmin::addKeys()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fromFile);
    QFETCH(QString, section);
    QFETCH(QStringList, rows);
    QFETCH(QString, out);

    writePools();
    // Holds three keys among what must be skipped or stripped: empty lines, a line with only a
    // tab, blanks around a key, a CRLF line end, and a last line without a line end.
    const QByteArray keys = "\n  NEW-1  \r\n\nKEY-2\n\t\nNEW-2";
    QByteArray input = keys;
    if (fromFile) {
        writeFile(m_dir->filePath(u"keys.txt"_s), keys);
        arguments.append(u"keys.txt"_s);
        // With nothing on standard input the keys can only have come from the file.
        input.clear();
    }
    const Result result = runOnList(arguments, input);
    // Compared before the exit code, so that a failing run shows the program's own message in the
    // test log.
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, out);
    QCOMPARE(poolRows(section), rows);
    // Looks at the section names in the file itself, so that a section written in the operator's
    // spelling does not pass.
    QVERIFY(IniDocument::fromBytes(readFile(m_listPath)).sectionNames().contains(section));
}

void TestAdmin::addKeysSavesTheGoodAndNamesTheRefused_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // The rule the console follows too (addPastedKeys): the good keys are saved.
    const QStringList listed = {u"KEY-1 on 192.168.0.21"_s, u"KEY-2 off"_s, u"1 on"_s};
    const QString oneAdded = u"Diablo2: 1 added, 0 already listed\n"_s;
    // The three bytes are the UTF-8 form of U+4E00, one character far above 255. The message
    // quotes that character alone, not the whole key.
    QTest::newRow("key above code 255")
        << QByteArray("NEW-1\nKEY-\xE4\xB8\x80\n") << listed + QStringList{u"NEW-1 on"_s}
        << oneAdded << u"rolvan-admin: line 2: \"\u4E00\" cannot be stored\n"_s;
    QTest::newRow("a blank inside a key")
        << QByteArray("NEW-1\nAB CD\n") << listed + QStringList{u"NEW-1 on"_s} << oneAdded
        << u"rolvan-admin: line 2: \"AB CD\" holds a blank or a tab inside\n"_s;
    // The message gives the line number only and does not repeat the text, so the control
    // character does not reach the operator's terminal.
    QTest::newRow("a control character in a key")
        << QByteArray("NEW-1\n\t NEW-2\x07\n") << listed + QStringList{u"NEW-1 on"_s} << oneAdded
        << u"rolvan-admin: line 2 holds a control character\n"_s;
    QTest::newRow("one line a refusal, listed keys counted")
        << QByteArray("AB CD\nKEY-2\nNEW-1\nKEY-\xE4\xB8\x80\n")
        << listed + QStringList{u"NEW-1 on"_s} << u"Diablo2: 1 added, 1 already listed\n"_s
        << u"rolvan-admin: line 1: \"AB CD\" holds a blank or a tab inside\n"
           u"rolvan-admin: line 4: \"\u4E00\" cannot be stored\n"_s;
    // The summary is printed even when it has nothing but zeros to report.
    QTest::newRow("nothing good") << QByteArray("AB CD\n") << listed
                                  << u"Diablo2: 0 added, 0 already listed\n"_s
                                  << u"rolvan-admin: line 1: \"AB CD\" holds a blank or a tab "
                                     u"inside\n"_s;
}

void TestAdmin::addKeysSavesTheGoodAndNamesTheRefused()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, rows);
    QFETCH(QString, out);
    QFETCH(QString, err);

    writePools();
    const Result result = runOnList({u"add-keys"_s, u"Diablo2"_s}, input);
    // One refused line is enough for exit code 1, although the good keys were saved; a script can
    // thus tell that something was left out.
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
    QCOMPARE(poolRows(u"Diablo2"_s), rows);
}

// Only the line end is taken off the password. Blanks at its ends and inside belong to it, unlike
// the blanks around a CD key.
void TestAdmin::addAccount_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password");

    QTest::newRow("first line only") << QByteArray("s3cret pw\nsecond line\n") << u"s3cret pw"_s;
    QTest::newRow("CRLF") << QByteArray("s3cret\r\n") << u"s3cret"_s;
    QTest::newRow("no line end") << QByteArray("s3cret") << u"s3cret"_s;
    QTest::newRow("blanks kept") << QByteArray(" s3 cret \n") << u" s3 cret "_s;
    // The character has code 233, so it can be stored, but it arrives as two UTF-8 bytes; a
    // program that took the bytes one by one would store a different password.
    QTest::newRow("8-bit characters") << u"s\u00E9cret\n"_s.toUtf8() << u"s\u00E9cret"_s;
}

void TestAdmin::addAccount()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, password);

    writePools();
    const Result result = runOnList({u"add-account"_s, u"Steam"_s, u"dave"_s}, input);
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    // The program chooses the suffix itself, so the output is compared only up to that point here;
    // the number is checked further down.
    QVERIFY2(result.out.startsWith(u"Steam: added dave (suffix "_s), qPrintable(result.out));
    QVERIFY(!result.out.contains(password));

    const QStringList rows = poolRows(u"Steam"_s);
    // Four accounts come from writePools(), and the new one is appended as the fifth.
    QCOMPARE(rows.size(), 5);
    // A password may hold blanks, so only the last word of the row is sure to be the suffix; a new
    // account has no holder that could follow it.
    const QStringList dave = rows.last().split(u" "_s);
    QCOMPARE(rows.last(), u"dave %1 %2"_s.arg(password, dave.last()));
    QVERIFY2(result.out.contains(dave.last()), "the suffix reported is the one stored");

    // Only the scrambled form is on disk, under the store key of cdset.ini.
    const QByteArray file = readFile(m_listPath);
    // Every tested password has to be absent as clear text, and its scrambled form present, so a
    // password that was simply lost does not pass.
    QVERIFY(!file.contains(password.toUtf8()));
    QVERIFY(file.contains(EncodeStoredText(password, StoreKey).toLatin1()));
}

// Uses QProcess directly because run() gives the program a pipe as standard input and writes
// everything at once, while here the password must wait for the prompt on a terminal.
void TestAdmin::terminalPasswordIsNotEchoed()
{
    writePools();
    const Terminal terminal;
    QVERIFY(terminal.device >= 0);

    QProcess process;
    const int device = terminal.device;
    // Runs in the child process just before the program starts and puts the terminal in place of
    // the pipe QProcess has set up. The descriptor is captured as a plain number.
    process.setChildProcessModifier([device] { ::dup2(device, STDIN_FILENO); });
    // waitForReadyRead() only wakes for the current read channel, and the prompt comes on standard
    // error.
    process.setReadChannel(QProcess::StandardError);
    process.start(QString::fromUtf8(ROLVAN_ADMIN),
                  {u"--list"_s, m_listPath, u"add-account"_s, u"Steam"_s, u"dave"_s});
    // The prompt shows once the echo is off; only then is the password typed.
    QByteArray prompt;
    // The prompt may arrive in pieces. The loop also ends when the program exits or stays silent
    // for 30 seconds, and the comparison below then shows what did arrive.
    while (!prompt.contains("Password: ") && process.waitForReadyRead(30000))
        prompt += process.readAllStandardError();
    QCOMPARE(prompt, QByteArray("Password: "));
    const QByteArray typed = "tty s3cret\n";
    // Writing to the controlling side is the same as typing at the keyboard; the newline is the
    // Enter key that ends the password.
    QCOMPARE(::write(terminal.controller, typed.constData(), typed.size()), typed.size());
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    // The loop has already taken the prompt, so only this newline is left: with the echo off the
    // Enter key moves no cursor, and the program has to end the line itself.
    QCOMPARE(process.readAllStandardError(), QByteArray("\n"));
    QVERIFY(!process.readAllStandardOutput().contains("s3cret"));

    // Whatever the terminal shows comes back on its controlling side: the password must not.
    ::fcntl(terminal.controller, F_SETFL, O_NONBLOCK);
    char shown[256];
    // With nothing to read the call returns -1 at once instead of waiting; the line below turns
    // that into an empty text, which holds no password.
    const ssize_t count = ::read(terminal.controller, shown, sizeof shown);
    QVERIFY(!QByteArray(shown, std::max<ssize_t>(count, 0)).contains("s3cret"));
    QVERIFY(poolRows(u"Steam"_s).last().startsWith(u"dave tty s3cret "_s));
}

// In a password every second character is masked: "abcdef" shows as "a*c*e*" and "xy" as "x*". An
// empty password leaves its column blank, and rows without a holder end without trailing blanks.
void TestAdmin::list_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("out");

    QTest::newRow("CD keys") << u"diablo2"_s
                             << u"#  KEY    ENABLED  HOLDER\n"
                                u"1  KEY-1  on       192.168.0.21\n"
                                u"2  KEY-2  off\n"
                                u"3  1      on\n"_s;
    QTest::newRow("accounts, passwords masked") << u"Steam"_s
                                                << u"#  ID     PASSWORD  SUFFIX  HOLDER\n"
                                                   u"1  alice  a*c*e*    11      192.168.0.35\n"
                                                   u"2  bob    a*c*e     12      192.168.0.36\n"
                                                   u"3  alice  x*        13\n"
                                                   u"4  carol            14\n"_s;
    // WarCraft3 is a known type without a section in List.ini, which gives a table of headings
    // only and no error.
    QTest::newRow("empty pool") << u"WarCraft3"_s << u"#  KEY  ENABLED  HOLDER\n"_s;
}

void TestAdmin::list()
{
    QFETCH(QString, section);
    QFETCH(QString, out);

    writePools();
    // The bytes are kept to show that listing writes nothing, not even the same entries in another
    // layout.
    const QByteArray before = readFile(m_listPath);
    const Result result = runOnList({u"list"_s, section});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, out);
    QCOMPARE(readFile(m_listPath), before);
}

// Each entry is counted in one column, and a holder goes before the switch: EXP-1 is off and held,
// so it counts as held. A pair needs a free key on both sides, and Diablo2_Exp has none, which
// makes 0. WarCraft3 has no keys and so no line in the first table, but its pair is still shown.
void TestAdmin::status()
{
    writePools();
    const QByteArray before = readFile(m_listPath);
    const Result result = runOnList({u"status"_s});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    // The records of hand-outs (UseCdkey, *_LastUseCdkey, UseSteam, ID_UseTime) are no pools.
    QCOMPARE(result.out, u"SECTION      FREE  HELD  OFF\n"
                         u"Diablo2      1     1     1\n"
                         u"Diablo2_Exp  0     1     0\n"
                         u"Steam        2     2     0\n"
                         u"RockStar     1     1     0\n"
                         u"\n"
                         u"PAIR                       FREE\n"
                         u"Diablo2 + Diablo2_Exp      0\n"
                         u"WarCraft3 + WarCraft3_Exp  0\n"_s);
    QCOMPARE(readFile(m_listPath), before);
}

// An entry is named by its key or ID first and by its row number only when no key or ID matches.
// Row numbers start at 1 and are those that the list command shows.
void TestAdmin::resetAndDelete_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("out");

    const QStringList keyReleased = {u"KEY-1 on"_s, u"KEY-2 off"_s, u"1 on"_s};
    // The placeholder takes the section as the operator typed it, unlike the report of add-keys,
    // which uses the stored spelling.
    const QString released = u"Released row 1 of %1 from 192.168.0.21.\n"_s;
    QTest::newRow("reset key by key") << QStringList{u"reset"_s, u"Diablo2"_s, u"KEY-1"_s}
                                      << u"Diablo2"_s << keyReleased << released.arg(u"Diablo2");
    // Diablo2 lists a key "1", so a row number is tried on the expansion keys.
    QTest::newRow("reset key by row")
        << QStringList{u"reset"_s, u"diablo2_exp"_s, u"1"_s} << u"Diablo2_Exp"_s
        << QStringList{u"EXP-1 off"_s} << released.arg(u"diablo2_exp");
    // Resetting an entry nobody holds is no error: the exit code is 0, the message says so, and
    // the holder of KEY-1 keeps it.
    QTest::newRow("reset free key")
        << QStringList{u"reset"_s, u"Diablo2"_s, u"KEY-2"_s} << u"Diablo2"_s
        << QStringList{u"KEY-1 on 192.168.0.21"_s, u"KEY-2 off"_s, u"1 on"_s}
        << u"Row 2 of Diablo2 was not held.\n"_s;

    const QStringList keyDeleted = {u"KEY-1 on 192.168.0.21"_s, u"1 on"_s};
    QTest::newRow("delete key by key")
        << QStringList{u"delete"_s, u"Diablo2"_s, u"KEY-2"_s} << u"Diablo2"_s << keyDeleted
        << u"Deleted row 2 of Diablo2.\n"_s;
    // No key in Diablo2 is named "2", so the argument is taken as a row number and leads to KEY-2.
    QTest::newRow("delete key by row")
        << QStringList{u"delete"_s, u"Diablo2"_s, u"2"_s} << u"Diablo2"_s << keyDeleted
        << u"Deleted row 2 of Diablo2.\n"_s;
    // Key "1" stands in row 3, so row 3 goes and KEY-1 in row 1 stays.
    QTest::newRow("key wins over row number")
        << QStringList{u"delete"_s, u"Diablo2"_s, u"1"_s} << u"Diablo2"_s
        << QStringList{u"KEY-1 on 192.168.0.21"_s, u"KEY-2 off"_s}
        << u"Deleted row 3 of Diablo2.\n"_s;

    const QString alice = u"alice abcdef 11 192.168.0.35"_s;
    const QString bob = u"bob abcde 12 192.168.0.36"_s;
    const QString alice2 = u"alice xy 13"_s;
    // Two blanks, because carol's empty password stands between the ID and the suffix.
    const QString carol = u"carol  14"_s;
    QTest::newRow("reset account by ID")
        << QStringList{u"reset"_s, u"Steam"_s, u"bob"_s} << u"Steam"_s
        << QStringList{alice, u"bob abcde 12"_s, alice2, carol}
        << u"Released row 2 of Steam from 192.168.0.36.\n"_s;
    // The ID alice would be ambiguous; row 1 releases the first of the two and leaves the second
    // as it was.
    QTest::newRow("reset account by row of a shared ID")
        << QStringList{u"reset"_s, u"steam"_s, u"1"_s} << u"Steam"_s
        << QStringList{u"alice abcdef 11"_s, bob, alice2, carol}
        << u"Released row 1 of steam from 192.168.0.35.\n"_s;
    QTest::newRow("delete account by ID")
        << QStringList{u"delete"_s, u"Steam"_s, u"carol"_s} << u"Steam"_s
        << QStringList{alice, bob, alice2} << u"Deleted row 4 of Steam.\n"_s;
    QTest::newRow("delete account by row of a shared ID")
        << QStringList{u"delete"_s, u"Steam"_s, u"3"_s} << u"Steam"_s
        << QStringList{alice, bob, carol} << u"Deleted row 3 of Steam.\n"_s;
    // ID "2" stands in row 1, so that account is deleted, while zed in row 2 keeps both the
    // account and its holder.
    QTest::newRow("ID wins over row number")
        << QStringList{u"delete"_s, u"RockStar"_s, u"2"_s} << u"RockStar"_s
        << QStringList{u"zed pw2 22 192.168.0.37"_s} << u"Deleted row 1 of RockStar.\n"_s;
}

void TestAdmin::resetAndDelete()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, section);
    QFETCH(QStringList, rows);
    QFETCH(QString, out);

    writePools();
    const Result result = runOnList(arguments);
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, out);
    QCOMPARE(poolRows(section), rows);
}

// Exit code 2 stands for a command line that cannot be understood, 1 for a command that was
// understood but could not be carried out.
void TestAdmin::errors_data()
{
    QTest::addColumn<QString>("file"); // "pools", "read-only" pools, or "none"
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString pools = u"pools"_s;
    const QString none = u"none"_s;
    QTest::newRow("unknown command") << pools << QStringList{u"frobnicate"_s} << QByteArray() << 2
                                     << u"Unknown command \"frobnicate\""_s;
    QTest::newRow("unknown option") << pools << QStringList{u"--lst"_s, u"x"_s, u"status"_s}
                                    << QByteArray() << 2 << u"Unknown option 'lst'"_s;
    QTest::newRow("argument missing") << pools << QStringList{u"list"_s} << QByteArray() << 2
                                      << u"Usage: rolvan-admin list SECTION"_s;
    // The same password also waits on standard input, so the refusal can only come from the extra
    // argument and not from a missing password.
    QTest::newRow("password on the command line")
        << pools << QStringList{u"add-account"_s, u"Steam"_s, u"dave"_s, u"s3cret"_s}
        << QByteArray("s3cret\n") << 2 << u"Usage: rolvan-admin add-account SERVICE ID"_s;
    QTest::newRow("unknown CD-key type")
        << pools << QStringList{u"add-keys"_s, u"StarCraft"_s} << QByteArray("NEW-1\n") << 1
        << u"Unknown CD-key type \"StarCraft\""_s;
    QTest::newRow("missing key file")
        << pools << QStringList{u"add-keys"_s, u"Diablo2"_s, u"no.txt"_s} << QByteArray() << 1
        << u"Cannot read no.txt"_s;
    // Only the first line counts: it is empty, and the text on the second line must not be taken
    // in its place.
    QTest::newRow("empty password") << pools << QStringList{u"add-account"_s, u"Steam"_s, u"dave"_s}
                                    << QByteArray("\nsecond\n") << 1 << u"The password is empty"_s;
    QTest::newRow("no password") << pools << QStringList{u"add-account"_s, u"Steam"_s, u"dave"_s}
                                 << QByteArray() << 1 << u"The password is empty"_s;
    QTest::newRow("password above code 255")
        << pools << QStringList{u"add-account"_s, u"Steam"_s, u"dave"_s}
        << QByteArray("pw\xE4\xB8\x80\n") << 1
        << u"The password contains a character that cannot be stored"_s;
    QTest::newRow("account in a CD-key type")
        << pools << QStringList{u"add-account"_s, u"diablo2"_s, u"dave"_s} << QByteArray("pw\n")
        << 1 << u"diablo2 is a CD-key type"_s;
    // The sections that record hand-outs are refused as pools, both here for writing and in the
    // next row for reading.
    QTest::newRow("account in a holder section")
        << pools << QStringList{u"add-account"_s, u"UseSteam"_s, u"dave"_s} << QByteArray("pw\n")
        << 1 << u"UseSteam is neither a CD-key type nor an account service"_s;
    QTest::newRow("list of hand-out records")
        << pools << QStringList{u"list"_s, u"UseCdkey"_s} << QByteArray() << 1
        << u"UseCdkey is neither a CD-key type nor an account service"_s;
    // Rather than pick one of the two accounts, the program asks for the row number, the form that
    // the reset and delete tests use.
    QTest::newRow("ambiguous ID")
        << pools << QStringList{u"reset"_s, u"Steam"_s, u"alice"_s} << QByteArray() << 1
        << u"The account ID is listed more than once in Steam; give its row number"_s;
    QTest::newRow("unknown key") << pools << QStringList{u"delete"_s, u"Diablo2"_s, u"KEY-9"_s}
                                 << QByteArray() << 1 << u"Diablo2 has no such CD key"_s;
    // Steam has four rows, so "5" is neither an ID nor a row.
    QTest::newRow("row number out of range")
        << pools << QStringList{u"reset"_s, u"Steam"_s, u"5"_s} << QByteArray() << 1
        << u"Steam has no such account ID"_s;
    QTest::newRow("read-only List.ini")
        << u"read-only"_s << QStringList{u"add-keys"_s, u"Diablo2"_s} << QByteArray("NEW-1\n") << 1
        << u"the file is read-only"_s;
    // Commands that read or change existing entries need the file. Adding keys does not:
    // defaultFilesLieBesideTheProgram() starts without a List.ini and gets one.
    const QString missing = u"List.ini does not exist"_s;
    QTest::newRow("list without List.ini")
        << none << QStringList{u"list"_s, u"Steam"_s} << QByteArray() << 1 << missing;
    QTest::newRow("status without List.ini")
        << none << QStringList{u"status"_s} << QByteArray() << 1 << missing;
    QTest::newRow("reset without List.ini")
        << none << QStringList{u"reset"_s, u"Steam"_s, u"1"_s} << QByteArray() << 1 << missing;
    QTest::newRow("delete without List.ini")
        << none << QStringList{u"delete"_s, u"Diablo2"_s, u"1"_s} << QByteArray() << 1 << missing;
}

void TestAdmin::errors()
{
    QFETCH(QString, file);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // writePools() is what creates List.ini, so leaving it out gives the case without a file.
    if (file != u"none"_s)
        writePools();
    if (file == u"read-only"_s)
        QVERIFY(QFile::setPermissions(m_listPath,
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = readFile(m_listPath);

    const Result result = runOnList(arguments, input);
    QCOMPARE(result.exitCode, exitCode);
    // A failed command prints nothing on standard output, so a script that reads it does not take
    // an error for data.
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.startsWith(u"rolvan-admin: "_s), qPrintable(result.err));
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    const qsizetype lines = result.err.count(u'\n');
    // One message on one line, with no usage text or second complaint after it.
    QCOMPARE(lines, 1);
    // A refused command leaves the file as it was, byte for byte.
    QCOMPARE(readFile(m_listPath), before);
    // The bytes alone would not show an empty file that was created by the failed command, so its
    // existence is checked too.
    QCOMPARE(QFile::exists(m_listPath), file != u"none"_s);
}

void TestAdmin::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("--help") << QStringList{u"--help"_s} << 0;
    QTest::newRow("-h") << QStringList{u"-h"_s} << 0;
    QTest::newRow("no arguments") << QStringList() << 2;
}

// Calls run() and not runOnList(), whose --list option would mean that the case without arguments
// is never tested.
void TestAdmin::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);

    const Result result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    // Asked for, the help is the output; given for want of a command, it is the complaint.
    const QString text = exitCode == 0 ? result.out : result.err;
    // The text goes to one of the two outputs, and the other has to stay empty.
    QCOMPARE(exitCode == 0 ? result.err : result.out, QString());
    for (const QString &item :
         {u"add-keys TYPE [FILE|-]"_s, u"add-account SERVICE ID"_s, u"list SECTION"_s, u"status"_s,
          u"reset SECTION ENTRY"_s, u"delete SECTION ENTRY"_s, u"--list PATH"_s, u"-h, --help"_s})
        QVERIFY2(text.contains(item), qPrintable(item));
}

// Run without --list, the program must take both List.ini and cdset.ini from its own folder.
void TestAdmin::defaultFilesLieBesideTheProgram()
{
    // The program runs from a folder of its own, the working folder being another.
    const QString folder = m_dir->filePath(u"bin"_s);
    QVERIFY(QDir(m_dir->path()).mkdir(u"bin"_s));
    const QString program = folder + u"/rolvan-admin"_s;
    // QFile::copy() takes the permissions along, so the copy can be run.
    QVERIFY(QFile::copy(QString::fromUtf8(ROLVAN_ADMIN), program));
    // Moved and not copied, so that the working folder has no settings left; a program that looked
    // there would miss the store key.
    QVERIFY(QFile::rename(m_dir->filePath(u"cdset.ini"_s), folder + u"/cdset.ini"_s));

    const Result added = run({u"add-keys"_s, u"WarCraft3"_s}, "W3-KEY\n", program);
    QCOMPARE(added.err, QString());
    QCOMPARE(added.exitCode, 0);
    // Reading the key back with the settings in that folder shows that it was written under the
    // same store key.
    QCOMPARE(rowsOf(folder, u"WarCraft3"_s), QStringList{u"W3-KEY on"_s});
    // This is the path in the working folder, where a program that used the wrong folder would
    // have made its file.
    QVERIFY(!QFile::exists(m_listPath));

    const Result listed = run({u"list"_s, u"WarCraft3"_s}, {}, program);
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out, u"#  KEY     ENABLED  HOLDER\n1  W3-KEY  on\n"_s);
}

void TestAdmin::folderThatCannotBeEntered()
{
    // An operator not yet in the installation's group: its folder (2770) is shut to them.
    writePools();
    const QString shut = m_dir->filePath(u"shut"_s);
    QVERIFY(QDir().mkdir(shut));
    const QString list = QDir(shut).filePath(u"List.ini"_s);
    QVERIFY(QFile::copy(m_listPath, list));
    // Clears every permission of the folder; the file inside keeps its own but can no longer be
    // reached.
    QVERIFY(QFile::setPermissions(shut, {}));
    const QStringList arguments{u"--list"_s, list, u"status"_s};
    // Root enters any folder: the tool runs as nobody then.
    const Result result =
        ::geteuid() == 0 ? run(QStringList{u"--reuid=65534"_s, u"--regid=65534"_s,
                                           u"--clear-groups"_s, QString::fromUtf8(ROLVAN_ADMIN)}
                                   + arguments,
                               {}, u"/usr/bin/setpriv"_s)
                         : run(arguments);
    // Put back before the comparisons, because a failed QCOMPARE leaves the function at once and
    // the temporary folder could then not be removed.
    QVERIFY(QFile::setPermissions(shut, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(result.exitCode, 1);
    // The message has to give the real reason; a file that cannot be reached must not be reported
    // as one that does not exist.
    QCOMPARE(result.err, u"rolvan-admin: Cannot read %1: Permission denied\n"_s.arg(list));
}

// Supplies main() with an application object that needs no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
