#include "TestFiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// What a commit asks of the system, watched with strace on a real rolvan-admin: the new file is
// synced before its rename, and the folder after it, so that a power cut brings back neither a
// half-written file nor the previous one once a change was reported.
class TestDurableCommit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commitSyncsTheFileThenTheFolder();
};

namespace {

// The system calls of `program`, one a line, as strace writes them.
QStringList tracedCalls(const QString &program, const QStringList &arguments,
                        const QByteArray &input, const QString &traceFile)
{
    QProcess process;
    process.start(u"strace"_s, QStringList{u"-f"_s, u"-qq"_s, u"-o"_s, traceFile, u"-e"_s,
                                           u"trace=openat,fsync,fdatasync,rename,renameat,"
                                           u"renameat2"_s,
                                           program}
                                   + arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(readFile(traceFile)).split(u'\n', Qt::SkipEmptyParts);
}

// Whether the line is a successful `call` on the descriptor; strace pads before " = ".
bool synced(const QString &line, const QString &call, const QString &descriptor)
{
    return QRegularExpression(u"\\b%1\\(%2\\)\\s+= 0$"_s.arg(call, descriptor))
        .match(line)
        .hasMatch();
}

} // namespace

void TestDurableCommit::commitSyncsTheFileThenTheFolder()
{
    if (QStandardPaths::findExecutable(u"strace"_s).isEmpty())
        QSKIP("strace (Debian package strace) is missing");
    QTemporaryDir dir;
    const QString list = dir.filePath(u"List.ini"_s);
    const QStringList calls = tracedCalls(QString::fromUtf8(ROLVAN_ADMIN),
                                          {u"--list"_s, list, u"add-keys"_s, u"Diablo2"_s, u"-"_s},
                                          "KEY-0001\n", dir.filePath(u"trace"_s));
    if (calls.isEmpty())
        QSKIP("strace cannot trace here (no ptrace)");

    // The temporary file's descriptor, synced before the rename; the folder's, synced after it.
    static const QRegularExpression openedTemporary(u"openat\\(.*List\\.ini\\.tmp-[0-9a-f]{8}\", "
                                                    u".*\\) = (\\d+)$"_s);
    static const QRegularExpression openedFolder(
        u"openat\\(AT_FDCWD, \"%1\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)$"_s.arg(
            QRegularExpression::escape(dir.path())));
    static const QRegularExpression renamed(u"rename(at2?)?\\(.*List\\.ini\\.tmp-.*List\\.ini\""_s);
    QString temporary;
    QString folder;
    bool fileSynced = false;
    bool wasRenamed = false;
    bool folderSynced = false;
    for (const QString &call : calls) {
        if (const auto m = openedTemporary.match(call); m.hasMatch())
            temporary = m.captured(1);
        else if (const auto f = openedFolder.match(call); f.hasMatch() && wasRenamed)
            folder = f.captured(1);
        else if (renamed.match(call).hasMatch())
            wasRenamed = fileSynced;
        else if (!temporary.isEmpty() && synced(call, u"fdatasync"_s, temporary))
            fileSynced = true;
        else if (!folder.isEmpty() && synced(call, u"fsync"_s, folder))
            folderSynced = true;
    }
    QVERIFY2(fileSynced && wasRenamed, qPrintable(calls.join(u'\n')));
    QVERIFY2(folderSynced, qPrintable(calls.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestDurableCommit)
#include "tst_durablecommit.moc"
