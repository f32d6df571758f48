/*
 * Feeds small INI texts and byte strings to IniDocument and compares what it reads, writes,
 * refuses and counts with literal results. Functions ending in _data fill a table, and the test of
 * the same name runs once per row on a document of its own. The earlier tests start from decoded
 * text through fromText; the later ones mostly start from fromBytes, where a file may be UTF-8,
 * CP949 or UTF-16, or hold lines that read in none of them. Some rows and tests delete far more
 * lines than remain, so lookups are also tried after the deleted lines have been dropped.
 */
#include "common/Errors.h"
#include "common/IniDocument.h"
#include "common/TextEncoding.h"

#include <QStringEncoder>
#include <QtTest>

using namespace Qt::StringLiterals;

// The INI access rules that the key list and the settings rely on.
class TestIniDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls edits_data() first to fill the table and then edits() once for each row. The
    // pairing rests on the name alone, so the two must be renamed together.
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
    void fingerprintTellsASectionReadAgainUnchanged();
    void encodings_data();
    void encodings();
    void unreadableLinesStayInTheirPlaces();
    void koreanNamesAreReadInTheirEncoding_data();
    void koreanNamesAreReadInTheirEncoding();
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
    // The step says a while the header says [A]: section names are matched without regard to case,
    // and the header keeps its own spelling.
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
    // The erased [L] leaves no place behind, so the set finds no section L and makes a new one
    // after [C]. AB does not come back with it.
    QTest::newRow("an erased section written again moves to the end")
        << u"[L]\nAB=1\n[C]\nz=3\n"_s << QStringList{u"erase|L"_s, u"set|L|CD|2"_s}
        << u"[C]\nz=3\n[L]\nCD=2\n"_s;
    QTest::newRow("deleting or erasing what is missing changes nothing")
        << u"[A]\nx=1\n"_s << QStringList{u"del|A|y"_s, u"del|B|x"_s, u"erase|B"_s}
        << u"[A]\nx=1\n"_s;
    QTest::newRow("comments and blank lines stay; new entries go before the blank lines")
        << u"; key list\n[A]\n; held keys\nx=1\n\n[B]\ny=2\n"_s << QStringList{u"set|A|z|3"_s}
        << u"; key list\n[A]\n; held keys\nx=1\nz=3\n\n[B]\ny=2\n"_s;
    // Blanks also go from lines that no step touches: y is the one entry set, yet [ A ] comes out
    // as [A] and x = 1 as x=1.
    QTest::newRow("blanks around names and values are not kept")
        << u"[ A ]\n  x = 1 \n"_s << QStringList{u"set|A|y|2"_s} << u"[A]\nx=1\ny=2\n"_s;
    // A lookup ends at the first x, so that is the line to replace. Changing X=2 instead would
    // leave the value read at 1.
    QTest::newRow("a repeated entry: the first counts, the repeat stays as written")
        << u"[A]\nx=1\nX=2\n"_s << QStringList{u"set|A|x|5"_s} << u"[A]\nx=5\nX=2\n"_s;
    QTest::newRow("CRLF is read, LF is written")
        << u"[A]\r\nx=1\r\n"_s << QStringList{u"set|A|y|2"_s} << u"[A]\nx=1\ny=2\n"_s;
    QTest::newRow("values may hold '=' and ';'")
        << QString() << QStringList{u"set|A|x|a=b;c"_s} << u"[A]\nx=a=b;c\n"_s;
    QTest::newRow("deleting an entry deletes its repeats too")
        << u"[UseCdkey]\nAB=10.0.0.2\nCD=10.0.0.3\nab=10.0.0.4\nAb=10.0.0.5\n"_s
        << QStringList{u"del|UseCdkey|aB"_s} << u"[UseCdkey]\nCD=10.0.0.3\n"_s;
    // This makes 151 entries, and 150 of them are deleted one by one, so deletions outnumber the
    // lines left well before the last step. The sweep moves keep=1 and the appended KEEP=2 to new
    // positions, and the last step must still find both.
    QString manyWithRepeat = u"[A]\nkeep=1\n"_s;
    QStringList deleteManyThenRepeated;
    for (int i = 0; i < 150; ++i) {
        manyWithRepeat += u"%1=0\n"_s.arg(i);
        deleteManyThenRepeated.append(u"del|A|%1"_s.arg(i));
    }
    deleteManyThenRepeated.append(u"del|A|KEEP"_s);
    QTest::newRow("repeats are still found once deletions have been swept out")
        << manyWithRepeat + u"KEEP=2\n"_s << deleteManyThenRepeated << u"[A]\n"_s;
    QTest::newRow("quotes around a value stay on a line that is not changed")
        << u"[setup]\nrandom_key=\"0\"\n"_s << QStringList{u"set|setup|timeout_hour|5"_s}
        << u"[setup]\nrandom_key=\"0\"\ntimeout_hour=5\n"_s;
    // The new value is compared with what the line reads as: '0' reads as 0, so the line is left
    // alone with its quotes.
    QTest::newRow("setting what a quoted value reads as changes nothing")
        << u"[setup]\nrandom_key='0'\n"_s << QStringList{u"set|setup|random_key|0"_s}
        << u"[setup]\nrandom_key='0'\n"_s;
    QTest::newRow("a new value replaces the quoted one")
        << u"[setup]\nrandom_key=\"0\"\n"_s << QStringList{u"set|setup|random_key|1"_s}
        << u"[setup]\nrandom_key=1\n"_s;
    // The first value opens and closes with different marks, and the second is one character that
    // cannot be both ends of a pair. Both read back as given, so setValue takes them, unlike the
    // properly quoted values it refuses.
    QTest::newRow("unpaired quotes are stored as they are")
        << QString() << QStringList{u"set|A|x|\"a'"_s, u"set|A|y|\""_s} << u"[A]\nx=\"a'\ny=\"\n"_s;
    // [C has no closing bracket, so section A runs on through y=2 and the new entry goes after
    // that line.
    QTest::newRow("an unclosed header is a stray line of the section it stands in")
        << u"[A]\nx=1\n[C\ny=2\n"_s << QStringList{u"set|A|z|3"_s} << u"[A]\nx=1\n[C\ny=2\nz=3\n"_s;
    // [] ends section A: y=4 goes before it, and the x=2 below it is neither changed nor treated
    // as a repeat of x.
    QTest::newRow("a section without a name keeps its lines")
        << u"[A]\nx=1\n[]\nx=2\n; note\n"_s << QStringList{u"set|A|x|3"_s, u"set|A|y|4"_s}
        << u"[A]\nx=3\ny=4\n[]\nx=2\n; note\n"_s;
    // The two CRs after x=1 are two line ends, which makes an empty line. The comment is the last
    // line of A that is not blank, so y=2 goes below the comment.
    QTest::newRow("a CR alone ends a line")
        << u"[A]\rx=1\r\r; note\r"_s << QStringList{u"set|A|y|2"_s}
        << u"[A]\nx=1\n\n; note\ny=2\n"_s;
    // CR CR LF is a single line end, so no empty lines appear between the three lines read.
    QTest::newRow("CRs before LF end a line once")
        << u"[A]\r\r\n; note\r\r\nx=1\r\r\n"_s << QStringList{u"set|A|y|2"_s}
        << u"[A]\n; note\nx=1\ny=2\n"_s;
    // Windows finds the entry on a line without "=" that Notepad left, and writes it there.
    QTest::newRow("a name alone on its line takes the value there")
        << u"[A]\r\nnoequals\r\nz=1\r\n"_s << QStringList{u"set|A|noequals|v"_s}
        << u"[A]\nnoequals=v\nz=1\n"_s;
    // Two lines match noequals. The first takes the value under its own spelling, less its blanks,
    // and the second stays a bare name.
    QTest::newRow("a name alone on its line keeps its spelling; the first such line counts")
        << u"[A]\n  NoEquals \nnoequals\n"_s << QStringList{u"set|a|noequals|v"_s}
        << u"[A]\nNoEquals=v\nnoequals\n"_s;
    // No KEEP line is added here, so the deletions take out all 151 entries, and lonely is the one
    // line left under the header when its name is looked up.
    QTest::newRow("a name alone on its line, found again once deletions have been swept out")
        << manyWithRepeat + u"lonely\n"_s
        << deleteManyThenRepeated + QStringList{u"set|A|lonely|v"_s} << u"[A]\nlonely=v\n"_s;
    // Matching on the letters alone could take ;x for x or [B for B. The first character rules
    // both lines out, so two new entries are added below them.
    QTest::newRow("a comment or header of the name is no entry to take")
        << u"[A]\n;x\n[B\n"_s << QStringList{u"set|A|x|1"_s, u"set|A|B|2"_s}
        << u"[A]\n;x\n[B\nx=1\nB=2\n"_s;
    // Removal trims spaces and tabs from the names it is given, where setValue refuses such names.
    // Erasing B this way also takes its entry z=3.
    QTest::newRow("names to delete are found without their blanks")
        << u"[A]\nx=1\ny=2\n[B]\nz=3\n"_s << QStringList{u"del| A\t|x "_s, u"erase|\tB "_s}
        << u"[A]\ny=2\n"_s;
}

// Applies the row's steps to one document and then checks three views of the result: the text, the
// UTF-8 bytes and the value lookup.
void TestIniDocument::edits()
{
    QFETCH(QString, before);
    QFETCH(QStringList, steps);
    QFETCH(QString, after);

    IniDocument doc = IniDocument::fromText(before);
    // Encoded once before the edits: bytes kept from then must not outlive a change.
    doc.toUtf8();
    // Gathers the sections and values the document holds at the start; the loop below adds those
    // that set steps bring in. Erased sections and replaced values stay in the lists, so the check
    // at the end also covers what must no longer be found.
    QStringList sections = doc.sectionNames();
    QSet<QString> values;
    for (const QString &section : sections) {
        for (const auto &[name, value] : doc.entries(section))
            values.insert(value);
    }
    for (const QString &step : steps) {
        // Splitting at | puts the verb first, so set|A|x|a=b;c becomes set, A, x and a=b;c. A
        // value in a step can hold '=' or ';' but no |.
        const QStringList p = step.split(u'|');
        if (p[0] == u"set") {
            doc.setValue(p[1], p[2], p[3]);
            values.insert(p[3]);
            sections.append(p[1]);
        } else if (p[0] == u"del") {
            doc.removeEntry(p[1], p[2]);
        } else {
            doc.removeSection(p[1]);
        }
    }
    QCOMPARE(doc.toText(), after);
    QCOMPARE(doc.toUtf8(), Utf8ByteOrderMark + after.toUtf8());
    // The expected text is already in the form the document writes, so reading and writing it once
    // more must not alter it.
    QCOMPARE(IniDocument::fromText(after).toText(), after);
    // The value lookup agrees with the entries after every kind of edit.
    for (const QString &section : std::as_const(sections)) {
        const QList<IniDocument::Entry> entries = doc.entries(section);
        for (const QString &value : std::as_const(values)) {
            const bool held = std::any_of(entries.cbegin(), entries.cend(),
                                          [&](const auto &entry) { return entry.second == value; });
            QCOMPARE(doc.holdsValue(section, value), held);
        }
    }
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
    // A null and an empty QString compare equal, so this expects the same value as a missing
    // entry. Whether EF counts as an entry is a separate question, on which hasEntry and
    // entryNames must agree in reads().
    QTest::newRow("empty value") << file << u"UseCdkey"_s << u"EF"_s << QString();
    QTest::newRow("empty file") << QString() << u"A"_s << u"x"_s << QString();
    QTest::newRow("lines before the first section are no entries")
        << u"x=1\n[A]\ny=2\n"_s << u"A"_s << u"x"_s << QString();
    // y=3 stands under the second header alone. It is not found, because repeated sections are not
    // merged.
    QTest::newRow("a repeated section: the first counts")
        << u"[A]\nx=1\n[a]\nx=2\ny=3\n"_s << u"A"_s << u"y"_s << QString();
    QTest::newRow("a comment is no entry") << u"[A]\n;x=1\n"_s << u"A"_s << u";x"_s << QString();

    const QString quoted = u"[setup]\nrandom_key=\"0\"\ntimeout_hour=\"5\"\nx='a'\ny=\"a'\nz=\"\n"
                           u"both=\"\"a\"\"\ninner=\" a \"\nempty=''\n"_s;
    QTest::newRow("double quotes are no part of the value")
        << quoted << u"setup"_s << u"random_key"_s << u"0"_s;
    QTest::newRow("a quoted number") << quoted << u"setup"_s << u"timeout_hour"_s << u"5"_s;
    QTest::newRow("single quotes are no part of the value")
        << quoted << u"setup"_s << u"x"_s << u"a"_s;
    QTest::newRow("unpaired quotes stay") << quoted << u"setup"_s << u"y"_s << u"\"a'"_s;
    QTest::newRow("a lone quote stays") << quoted << u"setup"_s << u"z"_s << u"\""_s;
    // The value is an a between two double quotes on either side. Taking off the outer pair once
    // leaves "a" with its own quotes.
    QTest::newRow("only one pair of quotes goes")
        << quoted << u"setup"_s << u"both"_s << u"\"a\""_s;
    QTest::newRow("blanks inside quotes stay") << quoted << u"setup"_s << u"inner"_s << u" a "_s;
    QTest::newRow("empty quotes") << quoted << u"setup"_s << u"empty"_s << QString();
    QTest::newRow("a repeated entry: the first counts")
        << u"[A]\nAB=1\nab=2\n"_s << u"A"_s << u"ab"_s << u"1"_s;
    QTest::newRow("an unclosed header starts no section")
        << u"[A]\n[C\ny=2\n"_s << u"C"_s << u"y"_s << QString();
    QTest::newRow("lines after an unclosed header stay in the section before it")
        << u"[A]\n[C\ny=2\n"_s << u"A"_s << u"y"_s << u"2"_s;
    // The leading [ outweighs the '=' further on, so the line gives no entry named [C.
    QTest::newRow("an unclosed header is no entry")
        << u"[A]\n[C=1\n"_s << u"A"_s << u"[C"_s << QString();
    QTest::newRow("entries after [] are not the section before it")
        << u"[A]\nx=1\n[]\ny=2\n"_s << u"A"_s << u"y"_s << QString();
    // Lines under [] are kept in the text, but an empty section name does not lead to them.
    QTest::newRow("entries after [] cannot be looked up")
        << u"[A]\nx=1\n[]\ny=2\n"_s << QString() << u"y"_s << QString();
    QTest::newRow("CR-only line ends") << u"[A]\rx=1\r[B]\ry=2\r"_s << u"B"_s << u"y"_s << u"2"_s;
    QTest::newRow("CR-only line ends, last line unended")
        << u"[A]\rx=1\ry=2"_s << u"A"_s << u"y"_s << u"2"_s;
    QTest::newRow("CRs before LF") << u"[A]\r\r\nx=1\r\r\n"_s << u"A"_s << u"x"_s << u"1"_s;
    // Names arrive from the wire: a client's stray blank must not decide whether a pool is found.
    QTest::newRow("a section name asked with blanks around it")
        << file << u"Diablo2 "_s << u"AB12"_s << u"1"_s;
    QTest::newRow("an entry name asked with blanks and tabs around it")
        << file << u"UseCdkey"_s << u"\tAB12 "_s << u"192.168.0.21"_s;
    QTest::newRow("both padded") << file << u" useCdkey\t"_s << u" ab12"_s << u"192.168.0.21"_s;
    // U+3000, the ideographic space, is a blank that QString::trimmed() would remove. The lookup
    // leaves it in the name, so no section matches.
    QTest::newRow("only spaces and tabs go, not other blanks")
        << file << u"Diablo2\u3000"_s << u"AB12"_s << QString();
}

// Asks for one name in several ways that must agree: as text, as a number, by hasEntry and through
// the list of entries.
void TestIniDocument::reads()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, name);
    QFETCH(QString, value);
    const IniDocument doc = IniDocument::fromText(text);
    QCOMPARE(doc.value(section, name), value);
    // The name asked may be padded and spelled in another case than in the file, so it is trimmed
    // and compared without case. The section goes to both calls as it is, since both must treat
    // its blanks alike.
    QCOMPARE(doc.hasEntry(section, name),
             doc.entryNames(section).contains(name.trimmed(), Qt::CaseInsensitive));
    // Every read sees the same value.
    QCOMPARE(doc.integerValue(section, name, 77), IniDocument::parseInteger(value).value_or(77));
    // An entry listed with a repeat's own value would fail here: with AB=1 and ab=2 the row
    // expects 1, so 2 must not appear under either spelling.
    for (const auto &[entryName, entryValue] : doc.entries(section)) {
        if (entryName.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            QCOMPARE(entryValue, value);
    }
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
    // FFFFFFFF fills all 32 bits and is taken as a signed int, which gives -1. One more,
    // 100000000, needs a 33rd bit and gives the fallback.
    QTest::newRow("hex 32 bits read signed") << u"0xFFFFFFFF"_s << -1 << true;
    QTest::newRow("hex over 32 bits") << u"0x100000000"_s << 77 << false;
    // The false in this row is the fallback and not a reading of zero: text that gives no integer
    // gives no boolean either.
    QTest::newRow("bare prefix") << u"0x"_s << 77 << false;
    QTest::newRow("word") << u"yes"_s << 77 << false;
    QTest::newRow("trailing text") << u"12h"_s << 77 << false;
    // Decimal text must fit a signed int, whose largest value is 2147483647, so this is one too
    // many. Hex may use all 32 bits.
    QTest::newRow("over 32 bits") << u"2147483648"_s << 77 << false;
    // 2147483648 does not fit an int, so LL holds it in 64 bits while the minus is applied; the
    // cast then gives the lowest int.
    QTest::newRow("lowest 32-bit") << u"-2147483648"_s << int(-2147483648LL) << true;
    QTest::newRow("empty") << QString() << 77 << false;
}

void TestIniDocument::integers()
{
    QFETCH(QString, value);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    IniDocument doc;
    // An empty value leaves the document empty, so that row asks for an entry that does not exist.
    if (!value.isEmpty())
        doc.setValue(u"setup"_s, u"v"_s, value);
    // The names were written in lower case and are asked in upper case, so the typed reads must
    // ignore case too.
    QCOMPARE(doc.integerValue(u"SETUP"_s, u"V"_s, 77), integer);
    QCOMPARE(doc.boolValue(u"setup"_s, u"v"_s, false), boolean);
    // A boolValue that answered false for anything missing would pass the row with the empty value
    // above but fail here, where the fallback is true.
    QCOMPARE(doc.boolValue(u"setup"_s, u"missing"_s, true), true);
}

void TestIniDocument::listsInFileOrder()
{
    // The nameless [] must be absent from the section names, and the comment ;c must not count as
    // an entry of Alpha.
    IniDocument doc =
        IniDocument::fromText(u"[Zeta]\nb=2\na=1\n[Alpha]\n;c\nz=9\n[Empty]\n[]\nq=1\n"_s);
    // zeta finds [Zeta], whose spelling stays in the section list. The new entry keeps the capital
    // C it was given and comes after a.
    doc.setValue(u"zeta"_s, u"C"_s, u"3"_s);
    QCOMPARE(doc.sectionNames(), (QStringList{u"Zeta"_s, u"Alpha"_s, u"Empty"_s}));
    QCOMPARE(doc.entryNames(u"ZETA"_s), (QStringList{u"b"_s, u"a"_s, u"C"_s}));
    QCOMPARE(doc.entries(u"alpha"_s), (QList<IniDocument::Entry>{{u"z"_s, u"9"_s}}));
    QVERIFY(doc.hasSection(u"empty"_s));
    QVERIFY(doc.entryNames(u"Empty"_s).isEmpty());
    QVERIFY(doc.entryNames(u"Missing"_s).isEmpty());
    QCOMPARE(doc.entryCount(u"zeta"_s), 3);

    QStringList visited;
    // The callback returns true to go on and false to stop. It returns false at a, so a itself is
    // visited and C, which follows, is not.
    doc.forEachEntry(u"Zeta"_s, [&](const QString &name, const QString &value) {
        visited.append(name + u'=' + value);
        return name != u"a";
    });
    QCOMPARE(visited, (QStringList{u"b=2"_s, u"a=1"_s}));
}

void TestIniDocument::refusesWhatWouldNotReadBack_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    // Written as it is, this value would end its line after x=1 and open a section B that the call
    // never named.
    QTest::newRow("line break in value") << u"A"_s << u"x"_s << u"1\n[B]"_s;
    // A CR alone ends a line when read, so the value would come back as 1.
    QTest::newRow("carriage return in value") << u"A"_s << u"x"_s << u"1\r"_s;
    QTest::newRow("line break in entry name") << u"A"_s << u"x\ny"_s << u"1"_s;
    QTest::newRow("line break in section name") << u"A\nB"_s << u"x"_s << u"1"_s;
    // The line would be x=y=1, which reads back as an entry x with the value y=1.
    QTest::newRow("'=' in entry name") << u"A"_s << u"x=y"_s << u"1"_s;
    QTest::newRow("']' in section name") << u"A]"_s << u"x"_s << u"1"_s;
    QTest::newRow("empty section name") << QString() << u"x"_s << u"1"_s;
    QTest::newRow("empty entry name") << u"A"_s << QString() << u"1"_s;
    QTest::newRow("entry name read as comment") << u"A"_s << u";x"_s << u"1"_s;
    QTest::newRow("entry name read as header") << u"A"_s << u"[x"_s << u"1"_s;
    // A lookup trims such a name but a write refuses it: the line would read back as x, not as the
    // name given.
    QTest::newRow("blank around entry name") << u"A"_s << u" x"_s << u"1"_s;
    QTest::newRow("blank around section name") << u"A "_s << u"x"_s << u"1"_s;
    QTest::newRow("blank around value") << u"A"_s << u"x"_s << u"1 "_s;
    // Reading takes one pair of quotes off, so "1" would come back as 1.
    QTest::newRow("value in double quotes") << u"A"_s << u"x"_s << u"\"1\""_s;
    QTest::newRow("value in single quotes") << u"A"_s << u"x"_s << u"'1'"_s;
    QTest::newRow("empty quotes") << u"A"_s << u"x"_s << u"\"\""_s;
    // UTF-8 has no form for half of a surrogate pair.
    QTest::newRow("half a surrogate pair in value") << u"A"_s << u"x"_s << u"1\xD83D"_s;
    // A hex escape takes in as many hex digits as follow. The letter x is not one, so this is
    // U+DE00 and then x.
    QTest::newRow("half a surrogate pair in entry name") << u"A"_s << u"\xDE00x"_s << u"1"_s;
    QTest::newRow("half a surrogate pair in section name") << u"A\xD83D"_s << u"x"_s << u"1"_s;
}

// The call must throw before it touches anything: no half-written entry or new section stays
// behind, and the revision is still 0, the number a freshly read document starts with.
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
    // X finds x, and the value is 1 already, so this is no change. The next two calls name things
    // that are not there.
    doc.setValue(u"A"_s, u"X"_s, u"1"_s);
    doc.removeEntry(u"A"_s, u"nothing"_s);
    doc.removeSection(u"Nothing"_s);
    QCOMPARE(doc.revision(), quint64(0));
    doc.setValue(u"A"_s, u"x"_s, u"2"_s);
    QCOMPARE(doc.revision(), quint64(1));
    // Removing the entry leaves an empty section, and removing that is a change of its own, so the
    // two calls take the revision from 1 to 3.
    doc.removeEntry(u"A"_s, u"x"_s);
    doc.removeSection(u"A"_s);
    QCOMPARE(doc.revision(), quint64(3));
}

// Fingerprints let two readings of a file be compared section by section. 0 means there is none:
// the section is missing or has been edited since it was read.
void TestIniDocument::fingerprintTellsASectionReadAgainUnchanged()
{
    const IniDocument before = IniDocument::fromText(u"[Diablo2]\nAB=1\n[UseCdkey]\n"_s);
    // Another writer handed a key out: the pool's section is as it was.
    const IniDocument after =
        IniDocument::fromText(u"[Diablo2]\nAB=1\n[UseCdkey]\nAB=10.0.0.2\n"_s);
    QVERIFY(before.sectionFingerprint(u"Diablo2"_s) != 0);
    QCOMPARE(after.sectionFingerprint(u"diablo2"_s), before.sectionFingerprint(u"Diablo2"_s));
    QVERIFY(after.sectionFingerprint(u"UseCdkey"_s) != before.sectionFingerprint(u"UseCdkey"_s));
    // A changed value, an added entry, an added comment and an empty line above the header must
    // each give another fingerprint. In the last case the section's own lines are the same, so
    // what stands before it counts as well.
    for (const QString &changed : {u"[Diablo2]\nAB=0\n"_s, u"[Diablo2]\nAB=1\nCD=1\n"_s,
                                   u"[Diablo2]\n; note\nAB=1\n"_s, u"\n[Diablo2]\nAB=1\n"_s}) {
        QVERIFY2(IniDocument::fromText(changed).sectionFingerprint(u"Diablo2"_s)
                     != before.sectionFingerprint(u"Diablo2"_s),
                 qPrintable(changed));
    }
    IniDocument edited = before;
    edited.setValue(u"Diablo2"_s, u"CD"_s, u"1"_s);
    QCOMPARE(edited.sectionFingerprint(u"Diablo2"_s), quint64(0));
    QCOMPARE(before.sectionFingerprint(u"Steam"_s), quint64(0));
}

// QStringEncoder writes no byte-order mark unless told to, so the rows put FF FE or FE FF in front
// themselves.
QByteArray utf16(const QString &text, QStringConverter::Encoding encoding)
{
    return QStringEncoder(encoding).encode(text);
}

void TestIniDocument::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // as read
    QTest::addColumn<QList<qsizetype>>("unreadable");
    QTest::addColumn<QByteArray>("written"); // empty: the text in UTF-8
    QTest::addColumn<QString>("unwritable"); // the reason, empty when it may be written
    const QString text = u"[스팀]\n계정=1\n"_s;
    const QByteArray utf8Mark = Utf8ByteOrderMark;
    const QList<qsizetype> none;
    // Adds a row for a file whose lines can all be read: no unreadable lines, no reason against
    // writing, and an empty written column, which makes encodings() expect the text in UTF-8.
    const auto row = [&](const char *name, const QByteArray &bytes, const QString &read) {
        QTest::newRow(name) << bytes << read << none << QByteArray() << QString();
    };
    row("UTF-8", text.toUtf8(), text);
    row("UTF-8 with byte-order mark", utf8Mark + text.toUtf8(), text);
    row("CP949 of an older installation", encodeCp949(text), text);
    // FF FE is the little-endian mark. The CRLFs of the file come out as LF, so the text expected
    // is the same as in the rows above.
    row("UTF-16 little-endian, Notepad's Unicode",
        "\xFF\xFE" + utf16(u"[스팀]\r\n계정=1\r\n"_s, QStringConverter::Utf16LE), text);
    row("UTF-16 big-endian", "\xFE\xFF" + utf16(text, QStringConverter::Utf16BE), text);
    // The Windows program writes CP949 without a mark; some of it is valid UTF-8 as well.
    row("CP949 that is valid UTF-8 too: a letter", "[UseCdkey]\r\nAB12=\xC2\xAF\r\n",
        u"[UseCdkey]\nAB12=짱\n"_s);
    row("CP949 that is valid UTF-8 too: a pool name", encodeCp949(u"[창천]\r\nAB12=1\r\n"_s),
        u"[창천]\nAB12=1\n"_s);
    // é takes two bytes in UTF-8 and 한 takes three (ED 95 9C). U+07FF is the last character that
    // fits in two, so 한 is the letter that decides for UTF-8.
    row("UTF-8 with a letter above U+07FF stays UTF-8", u"[A]\nx=é한\n"_s.toUtf8(),
        u"[A]\nx=é한\n"_s);
    // À is C3 80 in UTF-8, and 80 is not a second byte in CP949, so CP949 cannot read the line.
    row("UTF-8 of two-byte letters that are no CP949 stays UTF-8", u"[A]\nx=À\n"_s.toUtf8(),
        u"[A]\nx=À\n"_s);

    // A line that reads in no known encoding is kept as its bytes; it shows as its UTF-8 reading.
    const auto kept = [&](const char *name, const QByteArray &bytes, const QString &read,
                          const QList<qsizetype> &unreadable, const QByteArray &written) {
        // Line numbers start at 1 and count blank lines too. An unreadable line does not stop the
        // document from being written, so the last column stays empty.
        QTest::newRow(name) << bytes << read << unreadable << written << QString();
    };
    // The line shows U+FFFD when read, but the byte FF itself is written back. Writing the shown
    // text would replace it with the three bytes EF BF BD.
    kept("with the UTF-8 mark an invalid byte is no reason for CP949",
         utf8Mark + text.toUtf8() + "x=\xFF\n", text + u"x=\uFFFD\n"_s, {3},
         utf8Mark + text.toUtf8() + "x=\xFF\n");
    // EC opens a three-byte character and 8A continues it, but the third byte is absent. Each of
    // the two shows as one U+FFFD, both are written back, and the last line gains the LF it
    // lacked.
    kept("with the UTF-8 mark, a character unfinished at the end",
         utf8Mark + text.toUtf8() + "x=\xEC\x8A", text + u"x=\uFFFD\uFFFD\n"_s, {3},
         utf8Mark + text.toUtf8() + "x=\xEC\x8A\n");
    // C5 needs a second byte, and a space cannot be one in either encoding. The two lines before
    // it still go from CP949 to UTF-8, while this line keeps its C5.
    kept("neither UTF-8 nor CP949", encodeCp949(text) + "x=\xC5 \ny=1\n",
         text + u"x=\uFFFD \ny=1\n"_s, {3}, utf8Mark + text.toUtf8() + "x=\xC5 \ny=1\n");
    kept("CP949 unfinished at the end", encodeCp949(text) + "x=\xC5", text + u"x=\uFFFD\n"_s, {3},
         utf8Mark + text.toUtf8() + "x=\xC5\n");
    kept("lines counted at CR-only line ends", "[A]\r\r;\xC5\r", u"[A]\n\n;\uFFFD\n"_s, {3},
         utf8Mark + "[A]\n\n;\xC5\n");
    kept("lines counted at CRs before LF", "[A]\r\r\n;\xC5\r\r\n", u"[A]\n;\uFFFD\n"_s, {2},
         utf8Mark + "[A]\n;\xC5\n");
    // Left out of the choice, it does not turn a UTF-8 file into CP949.
    kept("UTF-8 beside it", text.toUtf8() + "; \xC5\n", text + u"; \uFFFD\n"_s, {3},
         utf8Mark + text.toUtf8() + "; \xC5\n");
    kept("CP949 beside it", encodeCp949(text) + "; \xC5\n", text + u"; \uFFFD\n"_s, {3},
         utf8Mark + text.toUtf8() + "; \xC5\n");
    // Without a mark, a line that only the other encoding reads is read in that one.
    row("a line of UTF-8 in a CP949 file", encodeCp949(text) + u"계정2=한\n"_s.toUtf8(),
        text + u"계정2=한\n"_s);
    kept("and one of neither beside it",
         encodeCp949(text) + u"계정2=한\n"_s.toUtf8() + "; \xC5\n" + encodeCp949(u"; 메모\n"_s),
         text + u"계정2=한\n; \uFFFD\n; 메모\n"_s, {4},
         utf8Mark + (text + u"계정2=한\n"_s).toUtf8() + "; \xC5\n" + u"; 메모\n"_s.toUtf8());
    // The header still ends section A, so y=2 does not slip into A as one of its entries.
    kept("an unreadable header starts a section none can name",
         "[A]\nx=1\n[B\xC5]\ny=2\n[C]\nz=3\n", u"[A]\nx=1\n[B\uFFFD]\ny=2\n[C]\nz=3\n"_s, {3},
         utf8Mark + "[A]\nx=1\n[B\xC5]\ny=2\n[C]\nz=3\n");

    // UTF-16 has no room for bytes in the UTF-8 written.
    QTest::newRow("UTF-16 with an odd last byte")
        << "\xFF\xFE" + utf16(text, QStringConverter::Utf16LE) + 'x' << text + u"\uFFFD\n"_s << none
        << QByteArray() << u"line 3 is not valid UTF-16"_s;
    const QString unpaired = text + u"x="_s + QChar(0xD800) + u"\ny=1\n"_s;
    QTest::newRow("UTF-16 with an unpaired surrogate")
        << "\xFF\xFE" + utf16(unpaired, QStringConverter::Utf16LE) << unpaired << none
        << QByteArray() << u"line 3 is not valid UTF-16"_s;
}

// Reads the bytes once and checks the text, the lines kept as bytes, the reason against writing
// and the bytes written. toUtf8() gives its result even where there is a reason not to write, so
// the reason has to be asked for separately.
void TestIniDocument::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, unreadable);
    QFETCH(QByteArray, written);
    QFETCH(QString, unwritable);
    const IniDocument doc = IniDocument::fromBytes(bytes);
    QCOMPARE(doc.toText(), text);
    QCOMPARE(doc.unreadableLines(), unreadable);
    QCOMPARE(doc.unwritableReason().value_or(QString()), unwritable);
    // Written as UTF-8 with its byte-order mark, so it is never taken for CP949.
    QCOMPARE(doc.toUtf8(), written.isEmpty() ? Utf8ByteOrderMark + text.toUtf8() : written);
    // Read again, it is written the same.
    QCOMPARE(IniDocument::fromBytes(doc.toUtf8()).toUtf8(), doc.toUtf8());
}

void TestIniDocument::unreadableLinesStayInTheirPlaces()
{
    QByteArray bytes = "[A]\n";
    for (int i = 0; i < 150; ++i)
        bytes += QByteArray::number(i) + (i == 75 ? "=1\n; \xC5\n" : "=1\n");
    bytes += "[B]\n; \xC5 B\nx=1\n[C]\n";
    IniDocument doc = IniDocument::fromBytes(bytes);
    QCOMPARE(doc.unreadableLines(), (QList<qsizetype>{78, 154}));
    // Deletions are swept out once they outnumber the lines left: the kept line stays.
    for (int i = 0; i < 150; ++i)
        QVERIFY(doc.removeEntry(u"A"_s, QString::number(i)));
    // With the 150 entries gone, the kept comment is the last line of A, so y=2 goes below it. A
    // sweep that lost or moved the comment would show in the bytes compared at the end.
    doc.setValue(u"A"_s, u"y"_s, u"2"_s);
    // Erasing its section takes it along, as it does every comment of the section.
    doc.removeSection(u"B"_s);
    QCOMPARE(doc.toUtf8(), Utf8ByteOrderMark + QByteArray("[A]\n; \xC5\ny=2\n[C]\n"));
}

// The 2,350 syllables of the Korean standard set, each as CP949 writes it.
QList<QByteArray> cp949Syllables()
{
    QList<QByteArray> syllables;
    // 25 lead bytes from B0 to C8 times 94 second bytes from A1 to FE give the 2,350.
    for (int lead = 0xB0; lead <= 0xC8; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail)
            syllables.append(QByteArray(1, char(lead)) + char(trail));
    }
    return syllables;
}

void TestIniDocument::koreanNamesAreReadInTheirEncoding_data()
{
    QTest::addColumn<QList<QByteArray>>("names"); // CP949
    const QList<QByteArray> syllables = cp949Syllables();
    QCOMPARE(syllables.size(), 2350);
    // Only a name made of these alone is valid UTF-8 (C2-C8 then a byte below C0).
    QList<QByteArray> utf8Lookalikes;
    for (const QByteArray &syllable : syllables) {
        // A decoder remembers an error, so each syllable gets a new one. With a shared decoder,
        // one syllable that is no UTF-8 would spoil the answer for those after it.
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString decoded = utf8.decode(syllable); // decodes once it is a QString
        if (!utf8.hasError())
            utf8Lookalikes.append(syllable);
    }
    // Seven lead bytes, C2 to C8, times the 31 second bytes from A1 to BF make 217.
    QCOMPARE(utf8Lookalikes.size(), 217);
    QTest::newRow("one syllable, each") << syllables;
    // 217 times 217 gives 47,089 names of four bytes, valid as UTF-8 from end to end.
    QList<QByteArray> pairs;
    for (const QByteArray &first : std::as_const(utf8Lookalikes)) {
        for (const QByteArray &second : std::as_const(utf8Lookalikes))
            pairs.append(first + second);
    }
    QTest::newRow("two syllables, every pair that is valid UTF-8") << pairs;
    // Each of the 2,350 syllables stands once before and once after a lookalike, which makes 4,700
    // names. Where the syllable is no UTF-8, the name is none either, although its other half
    // would pass.
    QList<QByteArray> mixed;
    for (const QByteArray &syllable : syllables)
        mixed << syllable + utf8Lookalikes.first() << utf8Lookalikes.last() + syllable;
    QTest::newRow("two syllables, each beside one that is valid UTF-8") << mixed;
    QList<QByteArray> longer;
    for (qsizetype at = 0; at < utf8Lookalikes.size(); ++at) {
        QByteArray name;
        // 37 shares no factor with 217, so the syllables of one name all differ. The name at 5
        // takes 5, 42, 79, 116, 153, 190 and then 227, which wraps round to 10.
        for (qsizetype length = 0; length < 2 + at % 6; ++length)
            name += utf8Lookalikes.at((at + length * 37) % utf8Lookalikes.size());
        longer.append(name);
    }
    QTest::newRow("three to seven syllables, all valid UTF-8") << longer;
}

void TestIniDocument::koreanNamesAreReadInTheirEncoding()
{
    QFETCH(QList<QByteArray>, names);
    for (const QByteArray &name : std::as_const(names)) {
        const QString pool = decodeCp949(name);
        // As the Windows program writes the file: CP949, CRLF, no mark.
        const QByteArray cp949 = "[" + name + "]\r\nAB12=1\r\n";
        // If a lookalike syllable were read as UTF-8, its two bytes would become one character no
        // higher than U+023F, and the section name would not match.
        QCOMPARE(IniDocument::fromBytes(cp949).sectionNames(), QStringList{pool});
        // The same name in UTF-8 (a file of another tool) is read as UTF-8.
        const QByteArray utf8 = "[" + pool.toUtf8() + "]\nAB12=1\n";
        QCOMPARE(IniDocument::fromBytes(utf8).sectionNames(), QStringList{pool});
    }
}

// Builds a section of 3,000 entries and thins it out, then erases and rewrites another section
// over and over. Names must stay in order and be found throughout.
void TestIniDocument::largeSweepKeepsOrderAndLookups()
{
    IniDocument doc;
    for (int i = 0; i < 3000; ++i)
        doc.setValue(u"UseCdkey"_s, QString::number(i), i % 3 ? u"10.0.0.1"_s : u"10.0.0.2"_s);
    // Each pass looks its entry up before removing it, so lookups run between deletions, and a
    // position gone stale after a sweep would make the removal fail.
    for (int i = 2999; i >= 0; --i) {
        if (doc.value(u"UseCdkey"_s, QString::number(i)) == u"10.0.0.1")
            QVERIFY(doc.removeEntry(u"UseCdkey"_s, QString::number(i)));
    }
    const QStringList names = doc.entryNames(u"UseCdkey"_s);
    QCOMPARE(names.size(), 1000);
    // The entries left are 0, 3, 6 and so on up to 2997, so the one at position k is named k times
    // 3.
    for (int k = 0; k < names.size(); ++k)
        QCOMPARE(names[k], QString::number(k * 3));
    QCOMPARE(doc.value(u"usecdkey"_s, u"2997"_s), u"10.0.0.2"_s);
    QVERIFY(!doc.hasEntry(u"UseCdkey"_s, u"2998"_s));
    doc.setValue(u"UseCdkey"_s, u"new"_s, u"x"_s);
    QCOMPARE(doc.entryNames(u"UseCdkey"_s).back(), u"new"_s);

    // The first removal finds nothing, and each later one takes out the section written the round
    // before. Just one such section may remain at the end, holding the last entry, 199.
    for (int i = 0; i < 200; ++i) {
        doc.removeSection(u"Diablo2_LastUseCdkey"_s);
        doc.setValue(u"Diablo2_LastUseCdkey"_s, QString::number(i), u"10.0.0.2"_s);
    }
    QCOMPARE(doc.sectionNames(), (QStringList{u"UseCdkey"_s, u"Diablo2_LastUseCdkey"_s}));
    QCOMPARE(doc.entryNames(u"Diablo2_LastUseCdkey"_s), QStringList{u"199"_s});
}

// Supplies a main() with a QCoreApplication and no GUI. The class is declared in a .cpp file with
// Q_OBJECT, so its moc output has to be included here for the test to link.
QTEST_GUILESS_MAIN(TestIniDocument)
#include "tst_inidocument.moc"
