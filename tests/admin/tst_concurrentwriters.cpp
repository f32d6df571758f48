/*
 * Starts two copies of this program on one List.ini and checks that what they reported as written
 * is in the file. main runs either a writer, through runWriter, or the test itself. A writer
 * reports to the test on standard output, one space-separated line a success, "added KEY" or "held
 * KEY KEY IP", so no word in it may hold a space. The test seeds the file before the writers start
 * and reads it back once both have exited.
 */
#include "TestFiles.h"
#include "common/Errors.h"
#include "common/StoredText.h"
#include "common/TickSource.h"
#include "service/Liveness.h"
#include "service/Protocol.h"
#include "service/ReplySink.h"
#include "service/RequestHandler.h"
#include "service/SenderLog.h"
#include "service/TRecvData.h"
#include "store/Accounts.h"
#include "store/CdKeys.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <iostream>

using namespace Qt::StringLiterals;

// Two programs writing List.ini at the same time, each in a process of its own as in a cafe: the
// server handing out keys, rolvan-admin, the console's edits. Each writer prints what it was told
// had succeeded; all of it must be in the file afterwards, and no key may go to two clients.
//
// The writers are this program started again as `tst_concurrentwriters --writer KIND FOLDER TAG`.
class TestConcurrentWriters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyReportedWriteIsKept_data();
    void everyReportedWriteIsKept();
};

namespace {

const QString Diablo2 = u"Diablo2"_s;
const QString Diablo2Exp = u"Diablo2_Exp"_s;
constexpr int HandOuts = 120;
constexpr int ConsoleEdits = 120;
constexpr int AdminRuns = 25;
// Must stay above HandOuts: each hand-out holds one pair, and 200 pairs for 120 clients mean the
// pools cannot run dry.
constexpr int SeededPairs = 200;

// The number is padded to four digits, so tag 1 and 7 give K-1-0007. Different tags keep the two
// writers' keys apart from each other and from the seeded ones, tagged B and X.
QString keyOf(const QString &tag, int i)
{
    return u"K-%1-%2"_s.arg(tag).arg(i, 4, 10, QChar(u'0'));
}

// Keeps just the latest reply, which handOut reads as soon as Process_Cdkey returns.
class DiscardingSink final : public ReplySink
{
public:
    void answer(const Reply &reply) override { last = reply.text(); }
    QString last;
};

// The flush after each line sends a report out as soon as the write has succeeded. Errors go to
// standard error instead, as the test parses standard output.
void print(const QString &line)
{
    std::cout << line.toStdString() << std::endl;
}

// The server's side: Diablo II hand-outs through the request handling, one client IP each.
void handOut(const QString &folder, const QString &tag)
{
    Settings settings(folder + u"/cdset.ini"_s);
    KeyList list(folder + u"/List.ini"_s, settings);
    CdKeys cdKeys(list);
    Accounts accounts(list);
    Liveness liveness(list, cdKeys, accounts, TickSource::system());
    DiscardingSink sink;
    SenderLog log(TickSource::system());
    RequestHandler handler(list, cdKeys, accounts, liveness, sink, log);
    for (int i = 0; i < HandOuts; ++i) {
        const QString ip = u"10.%1.%2.%3"_s.arg(tag).arg(i / 250).arg(i % 250 + 1);
        // Without this, a request left unanswered would be read as a repeat of the previous
        // client's reply.
        sink.last.clear();
        handler.Process_Cdkey(
            *TRecvData::read(ServiceStatus::Endpoint::Udp,
                             Protocol::compactJson({{u"command"_s, u"query_cdkey"_s},
                                                    {u"ip"_s, ip},
                                                    {u"path"_s, u"C:\\D2\\Diablo II.exe"_s}})));
        const QJsonObject reply = QJsonDocument::fromJson(sink.last.toUtf8()).object();
        // Another reply, or none, prints nothing; the test then finds fewer held lines than
        // HandOuts and fails.
        if (reply.value(u"command"_s) == u"ack_cdkey"_s)
            print(u"held %1 %2 %3"_s.arg(reply.value(u"orgkey"_s).toString(),
                                         reply.value(u"expkey"_s).toString(), ip));
    }
}

// The console's "add and save": each key written with its tick, one commit each.
void consoleEdit(const QString &folder, const QString &tag)
{
    Settings settings(folder + u"/cdset.ini"_s);
    KeyList list(folder + u"/List.ini"_s, settings);
    CdKeys cdKeys(list);
    for (int i = 0; i < ConsoleEdits; ++i) {
        const QString key = keyOf(tag, i);
        try {
            // The report comes after the call has returned. If it throws, the key goes unreported
            // and the loop carries on, so the failure shows up as a short count in the test.
            cdKeys.setKeysEnabled(Diablo2, {{key, true}});
            print(u"added "_s + key);
        } catch (const Error &error) {
            std::cerr << error.what() << std::endl;
        }
    }
}

// rolvan-admin add-keys, one run a key.
void admin(const QString &folder, const QString &tag)
{
    for (int i = 0; i < AdminRuns; ++i) {
        const QString key = keyOf(tag, i);
        QProcess process;
        process.start(QString::fromUtf8(ROLVAN_ADMIN),
                      {u"--list"_s, folder + u"/List.ini"_s, u"add-keys"_s, Diablo2, u"-"_s});
        process.write(key.toUtf8() + '\n');
        // Ends the program's standard input, so that a read up to the end of input can finish.
        process.closeWriteChannel();
        process.waitForFinished(30'000);
        // The exit code means something only after a normal exit, so the exit status is checked
        // first.
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            print(u"added "_s + key);
        else
            std::cerr << process.readAllStandardError().constData() << std::endl;
    }
}

// Needs the five arguments main has counted. An unknown kind returns 2, which the test catches by
// comparing the exit code with 0.
int runWriter(const QStringList &arguments)
{
    const QString &kind = arguments.at(2);
    const QString &folder = arguments.at(3);
    const QString &tag = arguments.at(4);
    if (kind == u"hand-out")
        handOut(folder, tag);
    else if (kind == u"console")
        consoleEdit(folder, tag);
    else if (kind == u"admin")
        admin(folder, tag);
    else
        return 2;
    return 0;
}

} // namespace

// The kinds must be spelled as in runWriter. No row has hand-outs on both sides, and the held
// count in the test relies on that.
void TestConcurrentWriters::everyReportedWriteIsKept_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QTest::newRow("two rolvan-admin") << u"admin"_s << u"admin"_s;
    QTest::newRow("rolvan-admin beside the server's hand-outs") << u"admin"_s << u"hand-out"_s;
    QTest::newRow("the console's edits beside the server's hand-outs")
        << u"console"_s << u"hand-out"_s;
    QTest::newRow("the console's edits beside rolvan-admin") << u"console"_s << u"admin"_s;
}

void TestConcurrentWriters::everyReportedWriteIsKept()
{
    QFETCH(QString, first);
    QFETCH(QString, second);

    QTemporaryDir dir;
    const QString folder = dir.path();
    QByteArray pools = "[Diablo2]\n";
    QByteArray expansions = "[Diablo2_Exp]\n";
    for (int i = 0; i < SeededPairs; ++i) {
        pools += EncodeStoredText(keyOf(u"B"_s, i), DefaultStoreKey).toUtf8() + "=1\n";
        expansions += EncodeStoredText(keyOf(u"X"_s, i), DefaultStoreKey).toUtf8() + "=1\n";
    }
    writeFile(folder + u"/List.ini"_s, pools + expansions);

    QProcess writers[2];
    const QString kinds[2] = {first, second};
    // Both are started before either is waited for, so that their writes overlap. The tags are 1
    // and 2.
    for (int w = 0; w < 2; ++w)
        writers[w].start(QCoreApplication::applicationFilePath(),
                         {u"--writer"_s, kinds[w], folder, QString::number(w + 1)});
    QStringList reports;
    for (QProcess &writer : writers) {
        QVERIFY(writer.waitForFinished(100'000));
        QCOMPARE(writer.exitCode(), 0);
        reports +=
            QString::fromUtf8(writer.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Loaded anew after both writers have exited, so the checks see what reached the file and not
    // what a writer had in memory.
    Settings settings(folder + u"/cdset.ini"_s);
    KeyList list(folder + u"/List.ini"_s, settings);
    const IniDocument &doc = list.file().document();
    const KeyList::Codec codec = list.codec();
    // Holds base and expansion keys together; one key turning up twice in any held lines fails the
    // test.
    QSet<QString> handedOut;
    int added = 0;
    int held = 0;
    for (const QString &report : reports) {
        const QStringList words = report.split(u' ');
        if (words.first() == u"added") {
            ++added;
            // The default of false makes a missing key fail just like one switched off.
            QVERIFY2(doc.boolValue(Diablo2, codec.encode(words[1]), false), qPrintable(report));
        } else if (words.first() == u"held") {
            ++held;
            // Words 1 and 2 are the two keys and word 3 the client IP, which the UseCdkey section
            // must give for both keys.
            for (const QString &key : {words[1], words[2]}) {
                QVERIFY2(!handedOut.contains(key), qPrintable(u"handed out twice: "_s + key));
                handedOut.insert(key);
                QCOMPARE(doc.value(KeyList::UseCdkey, codec.encode(key)), words[3]);
            }
        }
    }
    // Every writer got its work done, not merely none of it lost.
    const auto expected = [](const QString &kind) {
        // Hand-outs add no keys and count as 0: the console beside rolvan-admin expects 120 + 25 =
        // 145 added lines, two rolvan-admin 50.
        return kind == u"admin" ? AdminRuns : kind == u"console" ? ConsoleEdits : 0;
    };
    QCOMPARE(added, expected(first) + expected(second));
    if (first == u"hand-out" || second == u"hand-out")
        QCOMPARE(held, HandOuts);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Checked before Qt Test sees the arguments, since --writer is no option of its own. The five
    // are the program, --writer, KIND, FOLDER and TAG.
    if (arguments.size() == 5 && arguments.at(1) == u"--writer")
        return runWriter(arguments);
    TestConcurrentWriters test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_concurrentwriters.moc"
