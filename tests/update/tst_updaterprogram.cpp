/*
 * Checks WriteUpdaterProgram against the kuvo binary at KUVO_FILE: the file it writes must match
 * that binary byte for byte, be executable, and a failed write must raise a FileError naming the
 * path.
 */
#include "TestFiles.h"
#include "common/AppVersion.h"
#include "common/Errors.h"
#include "update/UpdaterProgram.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// The server's copy of kuvo: the resource ":/UPDATE" written out as kuvo.exe.
class TestUpdaterProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kuvoCarriesItsOwnVersion();
    void writesKuvoByteForByte_data();
    void writesKuvoByteForByte();
    void failureNamesTheFile();
};

void TestUpdaterProgram::kuvoCarriesItsOwnVersion()
{
    QCOMPARE(GetAppVersionStr(QString::fromUtf8(KUVO_FILE)), u"17.5.22.1"_s);
}

void TestUpdaterProgram::writesKuvoByteForByte_data()
{
    QTest::addColumn<bool>("leftOver");
    QTest::newRow("new file") << false;
    QTest::newRow("over a leftover copy") << true;
}

void TestUpdaterProgram::writesKuvoByteForByte()
{
    QFETCH(bool, leftOver);
    const QTemporaryDir folder;
    const QString path = folder.filePath(UpdaterFileName);
    // The leftover's 13 bytes differ from the real program, so keeping them or skipping the write
    // fails the comparison below.
    if (leftOver)
        writeFile(path, "an older kuvo");

    WriteUpdaterProgram(path);

    QCOMPARE(QFileInfo(path).fileName(), u"kuvo.exe"_s);
    const QByteArray written = readFile(path);
    // Two empty arrays would compare equal in the next check, so an empty result is ruled out
    // first.
    QVERIFY(!written.isEmpty());
    QVERIFY(written == readFile(QString::fromUtf8(KUVO_FILE)));
    QVERIFY(QFileInfo(path).isExecutable());
}

void TestUpdaterProgram::failureNamesTheFile()
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"no such folder/kuvo.exe"_s);
    // Stays empty when nothing is thrown; contains(path) is then false, so a missing exception
    // fails the test too.
    QString message;
    try {
        WriteUpdaterProgram(path);
    } catch (const FileError &error) {
        message = error.message();
    }
    QVERIFY2(message.contains(path), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestUpdaterProgram)
#include "tst_updaterprogram.moc"
