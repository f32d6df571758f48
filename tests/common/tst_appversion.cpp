#include "StderrCapture.h"
#include "TestFiles.h"
#include "common/AppVersion.h"
#include "common/VersionNote.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// The version every program file carries, as the caption and the update check read it.
class TestAppVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsOwnProgramFile();
    void findsNoteAmongOtherBytes_data();
    void findsNoteAmongOtherBytes();
    void withoutNote_data();
    void withoutNote();
    void parsesFourNumbers_data();
    void parsesFourNumbers();
};

void TestAppVersion::readsOwnProgramFile()
{
    // The expected text comes from the build, so this fails if the note does not end up in the
    // linked program.
    QCOMPARE(GetAppVersionStr(QCoreApplication::applicationFilePath()),
             QString::fromUtf8(ROLVAN_VERSION));
}

void TestAppVersion::findsNoteAmongOtherBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("version");

    const auto note = [](VersionNote::Numbers n) {
        const VersionNote::Bytes b = VersionNote::make(n);
        // The sized constructor copies the bytes; b is gone when the lambda returns.
        return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
    };
    const QByteArray marker(reinterpret_cast<const char *>(VersionNote::Marker.data()),
                            qsizetype(VersionNote::Marker.size()));
    QTest::newRow("alone") << note({17, 5, 22, 1}) << u"17.5.22.1"_s;
    QTest::newRow("largest numbers") << note({65535, 0, 65535, 0}) << u"65535.0.65535.0"_s;
    // The marker alone is no proof of a note: here 40 bytes of 'x' follow it, and the search has
    // to go on to the real one.
    QTest::newRow("a bare marker before the note is passed over")
        << QByteArray(marker + QByteArray(40, 'x') + note({1, 2, 3, 4})) << u"1.2.3.4"_s;
    QTest::newRow("a stray marker after the note")
        << QByteArray(QByteArray(8, 'z') + note({2, 0, 0, 7}) + marker) << u"2.0.0.7"_s;
}

void TestAppVersion::findsNoteAmongOtherBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, version);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"program"_s);
    // Filler on both sides puts the note at an offset of 1000 or more, with bytes after it that
    // are no part of it.
    writeFile(path, QByteArray(1000, '\0') + bytes + QByteArray(1000, '\xFF'));
    QCOMPARE(GetAppVersionStr(path), version);
}

void TestAppVersion::withoutNote_data()
{
    QTest::addColumn<QByteArray>("bytes"); // null: no file at all
    const QByteArray marker(reinterpret_cast<const char *>(VersionNote::Marker.data()),
                            qsizetype(VersionNote::Marker.size()));
    QTest::newRow("missing file") << QByteArray();
    // Empty but not null, so the file is created with no content, unlike in the row above.
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("text file") << QByteArray("not a program\n");
    QTest::newRow("marker with damaged numbers") << QByteArray(marker + QByteArray(16, '\1'));
}

void TestAppVersion::withoutNote()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"program"_s);
    if (!bytes.isNull())
        writeFile(path, bytes);

    StderrCapture log;
    QCOMPARE(GetAppVersionStr(path), u"0.0.0.0"_s);
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 1);
    const QString expected = u"TavroCdkey : GetAppVersionStr : "_s + path + u","_s;
    // Only the start of the line is fixed; the reason after the comma is left open.
    QVERIFY2(lines[0].startsWith(expected), qPrintable(lines[0]));
}

void TestAppVersion::parsesFourNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("numbers"); // empty: not a version

    QTest::newRow("four numbers") << u"1.0.3.12"_s << u"1 0 3 12"_s;
    QTest::newRow("leading zeros") << u"01.00.3.0"_s << u"1 0 3 0"_s;
    QTest::newRow("largest") << u"65535.0.0.1"_s << u"65535 0 0 1"_s;
    // Each part has to fit 16 bits: 65535 passes and 65536 is refused, not wrapped round to 0.
    QTest::newRow("too large") << u"65536.0.0.1"_s << QString();
    QTest::newRow("three") << u"1.0.3"_s << QString();
    QTest::newRow("five") << u"1.0.3.0.0"_s << QString();
    QTest::newRow("empty part") << u"1..3.0"_s << QString();
    QTest::newRow("sign") << u"+1.0.3.0"_s << QString();
    QTest::newRow("blank") << u"1.0.3.0 "_s << QString();
    QTest::newRow("letters") << u"1.0.3.0a"_s << QString();
    // U+0663 is a decimal digit to Unicode but not ASCII, so a check by QChar::isDigit() alone
    // would let it through.
    QTest::newRow("other digits") << u"1.0.\u0663.0"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestAppVersion::parsesFourNumbers()
{
    QFETCH(QString, text);
    QFETCH(QString, numbers);
    const std::optional<VersionNote::Numbers> parsed = parseVersion(text);
    if (numbers.isEmpty()) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(u"%1 %2 %3 %4"_s.arg(parsed->at(0))
                 .arg(parsed->at(1))
                 .arg(parsed->at(2))
                 .arg(parsed->at(3)),
             numbers);
}

QTEST_GUILESS_MAIN(TestAppVersion)
#include "tst_appversion.moc"
