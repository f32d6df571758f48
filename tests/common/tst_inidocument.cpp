#include "common/Errors.h"
#include "common/IniDocument.h"
#include "common/TextEncoding.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// The INI access rules that the key list and the settings rely on.
class TestIniDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void edits_data();
    void edits();
    void reads_data();
    void reads();
    void integers_data();
    void integers();
    void listsInFileOrder();
    void refusesWhatWouldNotReadBack_data();
    void refusesWhatWouldNotReadBack();
    void revisionCountsOnlyChanges();
    void encodings_data();
    void encodings();
    void largeSweepKeepsOrderAndLookups();
};

// Each step: "set|Section|Name|Value", "del|Section|Name" or "erase|Section".
void TestIniDocument::edits_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("after");

    QTest::newRow("first write creates the section")
        << QString() << QStringList{u"set|Diablo2|AB12|1"_s} << u"[Diablo2]\nAB12=1\n"_s;
    QTest::newRow("new entry goes to the end of its section, not of the file")
        << u"[A]\nx=1\n[B]\ny=2\n"_s << QStringList{u"set|a|z|3"_s}
        << u"[A]\nx=1\nz=3\n[B]\ny=2\n"_s;
    QTest::newRow("new section goes to the end of the file")
        << u"[A]\nx=1\n"_s << QStringList{u"set|C|k|v"_s} << u"[A]\nx=1\n[C]\nk=v\n"_s;
    QTest::newRow("existing entry is replaced in place, whatever its case")
        << u"[A]\nKey=1\nother=2\n"_s << QStringList{u"set|A|KEY|0"_s}
        << u"[A]\nKey=0\nother=2\n"_s;
    QTest::newRow("deleting the last entry keeps the header")
        << u"[UseCdkey]\nAB=10.0.0.2\n[B]\n"_s << QStringList{u"del|usecdkey|ab"_s}
        << u"[UseCdkey]\n[B]\n"_s;
    QTest::newRow("erasing a section removes header and entries")
        << u"[A]\nx=1\n[Diablo2_LastUseCdkey]\nAB=1.2.3.4\n[C]\nz=3\n"_s
        << QStringList{u"erase|diablo2_lastusecdkey"_s} << u"[A]\nx=1\n[C]\nz=3\n"_s;
    QTest::newRow("an erased section written again moves to the end")
        << u"[L]\nAB=1\n[C]\nz=3\n"_s << QStringList{u"erase|L"_s, u"set|L|CD|2"_s}
        << u"[C]\nz=3\n[L]\nCD=2\n"_s;
    QTest::newRow("deleting or erasing what is missing changes nothing")
        << u"[A]\nx=1\n"_s << QStringList{u"del|A|y"_s, u"del|B|x"_s, u"erase|B"_s}
        << u"[A]\nx=1\n"_s;
    QTest::newRow("comments and blank lines stay; new entries go before the blank lines")
        << u"; key list\n[A]\n; held keys\nx=1\n\n[B]\ny=2\n"_s << QStringList{u"set|A|z|3"_s}
        << u"; key list\n[A]\n; held keys\nx=1\nz=3\n\n[B]\ny=2\n"_s;
    QTest::newRow("blanks around names and values are not kept")
        << u"[ A ]\n  x = 1 \n"_s << QStringList{u"set|A|y|2"_s} << u"[A]\nx=1\ny=2\n"_s;
    QTest::newRow("a repeated entry: the first counts, the repeat stays as written")
        << u"[A]\nx=1\nX=2\n"_s << QStringList{u"set|A|x|5"_s} << u"[A]\nx=5\nX=2\n"_s;
    QTest::newRow("CRLF is read, LF is written")
        << u"[A]\r\nx=1\r\n"_s << QStringList{u"set|A|y|2"_s} << u"[A]\nx=1\ny=2\n"_s;
    QTest::newRow("values may hold '=' and ';'")
        << QString() << QStringList{u"set|A|x|a=b;c"_s} << u"[A]\nx=a=b;c\n"_s;
}

void TestIniDocument::edits()
{
    QFETCH(QString, before);
    QFETCH(QStringList, steps);
    QFETCH(QString, after);

    IniDocument doc = IniDocument::fromText(before);
    for (const QString &step : steps) {
        const QStringList p = step.split(u'|');
        if (p[0] == u"set")
            doc.setValue(p[1], p[2], p[3]);
        else if (p[0] == u"del")
            doc.removeEntry(p[1], p[2]);
        else
            doc.removeSection(p[1]);
    }
    QCOMPARE(doc.toText(), after);
    QCOMPARE(IniDocument::fromText(after).toText(), after);
}

void TestIniDocument::reads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    const QString file = u"[Diablo2]\nAB12=1\n[UseCdkey]\nab12=192.168.0.21\nEF=\n"_s;
    QTest::newRow("exact") << file << u"Diablo2"_s << u"AB12"_s << u"1"_s;
    QTest::newRow("section case") << file << u"DIABLO2"_s << u"AB12"_s << u"1"_s;
    QTest::newRow("entry case: lower-case hex name")
        << file << u"UseCdkey"_s << u"AB12"_s << u"192.168.0.21"_s;
    QTest::newRow("missing entry") << file << u"Diablo2"_s << u"CD34"_s << QString();
    QTest::newRow("missing section") << file << u"Steam"_s << u"AB12"_s << QString();
    QTest::newRow("empty value") << file << u"UseCdkey"_s << u"EF"_s << QString();
    QTest::newRow("empty file") << QString() << u"A"_s << u"x"_s << QString();
    QTest::newRow("lines before the first section are no entries")
        << u"x=1\n[A]\ny=2\n"_s << u"A"_s << u"x"_s << QString();
    QTest::newRow("a repeated section: the first counts")
        << u"[A]\nx=1\n[a]\nx=2\ny=3\n"_s << u"A"_s << u"y"_s << QString();
    QTest::newRow("a comment is no entry") << u"[A]\n;x=1\n"_s << u"A"_s << u";x"_s << QString();
}

void TestIniDocument::reads()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, name);
    QFETCH(QString, value);
    const IniDocument doc = IniDocument::fromText(text);
    QCOMPARE(doc.value(section, name), value);
    QCOMPARE(doc.hasEntry(section, name),
             doc.entryNames(section).contains(name, Qt::CaseInsensitive));
}

void TestIniDocument::integers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("integer");  // with fallback 77
    QTest::addColumn<bool>("boolean"); // with fallback false

    QTest::newRow("one") << u"1"_s << 1 << true;
    QTest::newRow("zero") << u"0"_s << 0 << false;
    QTest::newRow("any non-zero is true") << u"2"_s << 2 << true;
    QTest::newRow("negative") << u"-1"_s << -1 << true;
    QTest::newRow("plus sign") << u"+5"_s << 5 << true;
    QTest::newRow("hex") << u"0x10"_s << 16 << true;
    QTest::newRow("hex upper X") << u"0X1f"_s << 31 << true;
    QTest::newRow("hex zero") << u"0x0"_s << 0 << false;
    QTest::newRow("hex 32 bits read signed") << u"0xFFFFFFFF"_s << -1 << true;
    QTest::newRow("hex over 32 bits") << u"0x100000000"_s << 77 << false;
    QTest::newRow("bare prefix") << u"0x"_s << 77 << false;
    QTest::newRow("word") << u"yes"_s << 77 << false;
    QTest::newRow("trailing text") << u"12h"_s << 77 << false;
    QTest::newRow("over 32 bits") << u"2147483648"_s << 77 << false;
    QTest::newRow("lowest 32-bit") << u"-2147483648"_s << int(-2147483648LL) << true;
    QTest::newRow("empty") << QString() << 77 << false;
}

void TestIniDocument::integers()
{
    QFETCH(QString, value);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    IniDocument doc;
    if (!value.isEmpty())
        doc.setValue(u"setup"_s, u"v"_s, value);
    QCOMPARE(doc.integerValue(u"SETUP"_s, u"V"_s, 77), integer);
    QCOMPARE(doc.boolValue(u"setup"_s, u"v"_s, false), boolean);
    QCOMPARE(doc.boolValue(u"setup"_s, u"missing"_s, true), true);
}

void TestIniDocument::listsInFileOrder()
{
    IniDocument doc = IniDocument::fromText(u"[Zeta]\nb=2\na=1\n[Alpha]\n;c\nz=9\n[Empty]\n"_s);
    doc.setValue(u"zeta"_s, u"C"_s, u"3"_s);
    QCOMPARE(doc.sectionNames(), (QStringList{u"Zeta"_s, u"Alpha"_s, u"Empty"_s}));
    QCOMPARE(doc.entryNames(u"ZETA"_s), (QStringList{u"b"_s, u"a"_s, u"C"_s}));
    QCOMPARE(doc.entries(u"alpha"_s), (QList<IniDocument::Entry>{{u"z"_s, u"9"_s}}));
    QVERIFY(doc.hasSection(u"empty"_s));
    QVERIFY(doc.entryNames(u"Empty"_s).isEmpty());
    QVERIFY(doc.entryNames(u"Missing"_s).isEmpty());
}

void TestIniDocument::refusesWhatWouldNotReadBack_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    QTest::newRow("line break in value") << u"A"_s << u"x"_s << u"1\n[B]"_s;
    QTest::newRow("carriage return in value") << u"A"_s << u"x"_s << u"1\r"_s;
    QTest::newRow("line break in entry name") << u"A"_s << u"x\ny"_s << u"1"_s;
    QTest::newRow("line break in section name") << u"A\nB"_s << u"x"_s << u"1"_s;
    QTest::newRow("'=' in entry name") << u"A"_s << u"x=y"_s << u"1"_s;
    QTest::newRow("']' in section name") << u"A]"_s << u"x"_s << u"1"_s;
    QTest::newRow("empty section name") << QString() << u"x"_s << u"1"_s;
    QTest::newRow("empty entry name") << u"A"_s << QString() << u"1"_s;
    QTest::newRow("entry name read as comment") << u"A"_s << u";x"_s << u"1"_s;
    QTest::newRow("entry name read as header") << u"A"_s << u"[x"_s << u"1"_s;
    QTest::newRow("blank around entry name") << u"A"_s << u" x"_s << u"1"_s;
    QTest::newRow("blank around section name") << u"A "_s << u"x"_s << u"1"_s;
    QTest::newRow("blank around value") << u"A"_s << u"x"_s << u"1 "_s;
}

void TestIniDocument::refusesWhatWouldNotReadBack()
{
    QFETCH(QString, section);
    QFETCH(QString, name);
    QFETCH(QString, value);
    IniDocument doc = IniDocument::fromText(u"[A]\nx=0\n"_s);
    QVERIFY_THROWS_EXCEPTION(RefusedTextError, doc.setValue(section, name, value));
    QCOMPARE(doc.toText(), u"[A]\nx=0\n"_s);
    QCOMPARE(doc.revision(), quint64(0));
}

void TestIniDocument::revisionCountsOnlyChanges()
{
    IniDocument doc = IniDocument::fromText(u"[A]\nx=1\n"_s);
    doc.setValue(u"A"_s, u"X"_s, u"1"_s);
    doc.removeEntry(u"A"_s, u"nothing"_s);
    doc.removeSection(u"Nothing"_s);
    QCOMPARE(doc.revision(), quint64(0));
    doc.setValue(u"A"_s, u"x"_s, u"2"_s);
    QCOMPARE(doc.revision(), quint64(1));
    doc.removeEntry(u"A"_s, u"x"_s);
    doc.removeSection(u"A"_s);
    QCOMPARE(doc.revision(), quint64(3));
}

void TestIniDocument::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = u"[스팀]\n계정=1\n"_s;
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF" + text.toUtf8());
    QTest::newRow("CP949 of an older installation") << encodeCp949(text);
}

void TestIniDocument::encodings()
{
    QFETCH(QByteArray, bytes);
    const IniDocument doc = IniDocument::fromBytes(bytes);
    QCOMPARE(doc.sectionNames(), QStringList{u"스팀"_s});
    QCOMPARE(doc.value(u"스팀"_s, u"계정"_s), u"1"_s);
    QCOMPARE(doc.toUtf8(), u"[스팀]\n계정=1\n"_s.toUtf8());
}

void TestIniDocument::largeSweepKeepsOrderAndLookups()
{
    IniDocument doc;
    for (int i = 0; i < 3000; ++i)
        doc.setValue(u"UseCdkey"_s, QString::number(i), i % 3 ? u"10.0.0.1"_s : u"10.0.0.2"_s);
    for (int i = 2999; i >= 0; --i) {
        if (doc.value(u"UseCdkey"_s, QString::number(i)) == u"10.0.0.1")
            QVERIFY(doc.removeEntry(u"UseCdkey"_s, QString::number(i)));
    }
    const QStringList names = doc.entryNames(u"UseCdkey"_s);
    QCOMPARE(names.size(), 1000);
    for (int k = 0; k < names.size(); ++k)
        QCOMPARE(names[k], QString::number(k * 3));
    QCOMPARE(doc.value(u"usecdkey"_s, u"2997"_s), u"10.0.0.2"_s);
    QVERIFY(!doc.hasEntry(u"UseCdkey"_s, u"2998"_s));
    doc.setValue(u"UseCdkey"_s, u"new"_s, u"x"_s);
    QCOMPARE(doc.entryNames(u"UseCdkey"_s).back(), u"new"_s);

    for (int i = 0; i < 200; ++i) {
        doc.removeSection(u"Diablo2_LastUseCdkey"_s);
        doc.setValue(u"Diablo2_LastUseCdkey"_s, QString::number(i), u"10.0.0.2"_s);
    }
    QCOMPARE(doc.sectionNames(), (QStringList{u"UseCdkey"_s, u"Diablo2_LastUseCdkey"_s}));
    QCOMPARE(doc.entryNames(u"Diablo2_LastUseCdkey"_s), QStringList{u"199"_s});
}

QTEST_GUILESS_MAIN(TestIniDocument)
#include "tst_inidocument.moc"
