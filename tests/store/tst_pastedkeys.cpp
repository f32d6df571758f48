/*
 * Feeds pasted text to a parser and checks both halves of its answer: the keys taken, in their
 * order and without repeats, and the lines refused. A row writes the refusals as short codes such
 * as 5:b, and the test turns the parser's answer into the same form before comparing.
 */
#include "store/PastedKeys.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// The one rule the console's key box and rolvan-admin add-keys follow.
class TestPastedKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestPastedKeys::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>(
        "refused"); // "line:problem" each, problem b(lank), c(ontrol), u(nstorable)

    QTest::newRow("one a line, CRLF too")
        << u"K1\r\nK2\nK3"_s << QStringList{u"K1"_s, u"K2"_s, u"K3"_s} << QString();
    QTest::newRow("blanks and tabs around go, case stays")
        << u"   TRAIL-Space-TEST-01   \n\tkey2\t"_s
        << QStringList{u"TRAIL-Space-TEST-01"_s, u"key2"_s} << QString();
    QTest::newRow("empty and blank lines are skipped, numbers still count")
        << u"\n \t\nK1\n\nAB CD"_s << QStringList{u"K1"_s} << u"5:b"_s;
    QTest::newRow("a blank or a tab inside")
        << u"AB CD\nEF\tGH\nOK"_s << QStringList{u"OK"_s} << u"1:b 2:b"_s;
    // The escape takes exactly four digits, so the first line is K, the control character 7 and
    // the digit 1.
    QTest::newRow("a control character")
        << u"K\u00071\nK\u007F2"_s << QStringList() << u"1:c 2:c"_s;
    // The accented letter is accepted, so the limit is not plain ASCII.
    QTest::newRow("a character the stored form cannot hold")
        << u"키-1\nK\u00E91"_s << QStringList{u"K\u00E91"_s} << u"1:u"_s;
    QTest::newRow("typed twice, taken once; another case is another key")
        << u"K1\nK1\nk1"_s << QStringList{u"K1"_s, u"k1"_s} << QString();
}

void TestPastedKeys::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    QFETCH(QString, refused);
    const PastedKeys pasted = PastedKeys::parse(text);
    QCOMPARE(pasted.keys, keys);
    QStringList problems;
    for (const PastedKeys::Refused &line : pasted.refused) {
        const char *kind = line.problem == PastedKeys::Problem::InnerBlank         ? "b"
                           : line.problem == PastedKeys::Problem::ControlCharacter ? "c"
                                                                                   : "u";
        problems.append(u"%1:%2"_s.arg(line.line).arg(QLatin1StringView(kind)));
    }
    QCOMPARE(problems.join(u' '), refused);
}

QTEST_GUILESS_MAIN(TestPastedKeys)
#include "tst_pastedkeys.moc"
