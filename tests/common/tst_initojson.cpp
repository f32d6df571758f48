/*
 * Checks both forms of IniToJson: one is given an IniDocument and compared mostly with exact JSON
 * text, the other is given a path and reads the file first. Sections become objects and their
 * entries become string members, in file order.
 */
#include "TestFiles.h"
#include "common/Errors.h"
#include "common/IniDocument.h"
#include "common/IniToJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

// The key list as JSON, the way a client that asks for it receives it.
class TestIniToJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convert_data();
    void convert();
    void escapesToStandardJson();
    void readsFiles();
};

void TestIniToJson::convert_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("json");
    QTest::newRow("empty file") << QString() << u"{}"_s;
    QTest::newRow("section without entries") << u"[UseCdkey]\n"_s << u"{\"UseCdkey\":{}}"_s;
    // A flag or number must not lose its quotes. B1 stands before A2 in the file, so sorting the
    // names would fail the comparison.
    QTest::newRow("numbers and flags stay strings, file order kept")
        << u"[Diablo2]\nB1=1\nA2=0\n[UseCdkey]\nB1=192.168.0.21\n"_s
        << u"{\"Diablo2\":{\"B1\":\"1\",\"A2\":\"0\"},\"UseCdkey\":{\"B1\":\"192.168.0.21\"}}"_s;
    QTest::newRow("comments are left out")
        << u"; note\n[A]\n;x\ny=2\n"_s << u"{\"A\":{\"y\":\"2\"}}"_s;
    QTest::newRow("Korean names as they are")
        << u"[스팀]\n계정=1\n"_s << u"{\"스팀\":{\"계정\":\"1\"}}"_s;
    QTest::newRow("values as read, without their quotes")
        << u"[setup]\nrandom_key=\"0\"\nx='a'\n"_s
        << u"{\"setup\":{\"random_key\":\"0\",\"x\":\"a\"}}"_s;
    QTest::newRow("a section without a name and its entries are left out")
        << u"[A]\nx=1\n[]\ny=2\n"_s << u"{\"A\":{\"x\":\"1\"}}"_s;
}

void TestIniToJson::convert()
{
    QFETCH(QString, ini);
    QFETCH(QString, json);
    QCOMPARE(IniToJson(IniDocument::fromText(ini)), json);
}

void TestIniToJson::escapesToStandardJson()
{
    const QString awkward = u"a\"b\\c\td\u0001e/"_s;
    IniDocument ini;
    ini.setValue(u"S\"1"_s, u"n\\"_s, awkward);
    QJsonParseError error;
    // JSON allows more than one way to escape a character, so the text is parsed and the value
    // compared, not the escapes. The quote, backslash, tab, U+0001 and slash must all come back.
    const QJsonDocument parsed = QJsonDocument::fromJson(IniToJson(ini).toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(parsed.object().value(u"S\"1"_s).toObject().value(u"n\\"_s).toString(), awkward);
}

void TestIniToJson::readsFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"List.ini"_s);
    // Nothing has been written at this path yet: a missing file gives an empty object, not an
    // error.
    QCOMPARE(IniToJson(path), u"{}"_s);

    writeFile(path, "[A]\r\nx=1\r\n");
    QCOMPARE(IniToJson(path), u"{\"A\":{\"x\":\"1\"}}"_s);

    // A folder in the file's place cannot be read as a file.
    const QString folder = dir.filePath(u"folder.ini"_s);
    QVERIFY(QDir().mkdir(folder));
    QVERIFY_THROWS_EXCEPTION(FileError, IniToJson(folder));
}

QTEST_GUILESS_MAIN(TestIniToJson)
#include "tst_initojson.moc"
