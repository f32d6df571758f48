#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

enum class TextCodec;

// An INI file in memory, with the access rules of the key list and settings files:
// - section and entry names match without regard to letter case; values compare exactly;
// - sections and entries list in file order;
// - a new entry goes to the end of its section, a new section to the end of the file, and an
//   existing entry is replaced in place;
// - deleting an entry keeps the section's header; erasing a section removes it whole;
// - a missing section or entry reads as the empty text;
// - one pair of quotes around a value, '"' or "'", is no part of it (the line keeps them);
// - a repeat of an entry in its section is never read, but goes when the entry is deleted;
// - names asked for match without the blanks (spaces, tabs) around them, as Windows looks them up;
// - setting an entry whose name stands alone on a line (no "=") writes it on that line.
// Comments and lines that are not entries are kept as they stand, and so is a section "[]",
// which is never listed or looked up, and a line that reads in no known encoding (fromBytes).
//
// Every operation costs O(1) apart from listing, so a sweep over a large file stays linear.
class IniDocument final
{
public:
    using Entry = std::pair<QString, QString>;

    // LF, CR LF, CR alone and CRs before LF all end a line.
    static IniDocument fromText(QStringView text);
    // In the encoding a byte-order mark names (UTF-8 or UTF-16); without one, UTF-8 when valid,
    // else CP949 (files of the Windows program and of older installations), and CP949 too when
    // the bytes read cleanly as CP949 and every letter of their UTF-8 reading beyond ASCII took
    // two bytes (see mayBeCp949ReadAsUtf8). A line that reads in neither UTF-8 nor CP949 (with a
    // mark: not in the encoding it names) is kept as its bytes and has no say in that choice;
    // without a mark, a line the choice cannot read is read in the other if it reads there.
    static IniDocument fromBytes(QByteArrayView bytes);
    // A line kept as bytes shows as its UTF-8 reading, U+FFFD for what does not read.
    QString toText() const;
    // With a byte-order mark and LF line ends; a line kept as bytes is written as it was read.
    // A section is encoded again only after it changed, so that saving a large file after a small
    // change costs little more than copying its bytes.
    QByteArray toUtf8() const;

    // The lines fromBytes kept as bytes, counting from 1 as read. Nothing reads them: such a
    // header's section and its lines are never looked up, as its name is unknown, and such an
    // entry is none. They stay in their places through every change but the erasing of their
    // section.
    const QList<qsizetype> &unreadableLines() const { return m_unreadableLines; }
    // Set when a UTF-16 file did not decode cleanly, naming the first such line: "line 3 is not
    // valid UTF-16". Its bytes have no place in the UTF-8 the document writes, so such a document
    // must never be written back. Edits leave it as it is.
    std::optional<QString> unwritableReason() const { return m_unwritableReason; }

    QStringList sectionNames() const;
    bool hasSection(const QString &section) const;
    // The section's name as the file spells it; empty when there is no such section.
    QString sectionName(const QString &section) const;
    QStringList entryNames(const QString &section) const;
    QList<Entry> entries(const QString &section) const;
    qsizetype entryCount(const QString &section) const;
    // Calls `visit` with each entry's name and value in file order until it returns false, so that
    // a search that ends early neither copies nor walks the rest of a large section.
    void
    forEachEntry(const QString &section,
                 const std::function<bool(const QString &name, const QString &value)> &visit) const;
    // Whether an entry of the section has exactly this value, without walking the section.
    bool holdsValue(const QString &section, const QString &value) const;

    bool hasEntry(const QString &section, const QString &name) const;
    QString value(const QString &section, const QString &name) const;
    // Decimal, or hexadecimal after "0x"; `fallback` when missing or not an integer.
    qint32 integerValue(const QString &section, const QString &name, qint32 fallback) const;
    // An integer, any non-zero value being true; `fallback` when missing or not an integer.
    bool boolValue(const QString &section, const QString &name, bool fallback) const;

    // Throws RefusedTextError for a name or value that would not read back as written.
    void setValue(const QString &section, const QString &name, const QString &value);
    bool removeEntry(const QString &section, const QString &name);
    bool removeSection(const QString &section);

    // Grows with every change, so a caller can tell whether anything needs saving.
    quint64 revision() const { return m_revision; }
    // Changes whenever the section changes, so that what is derived from one section need not be
    // derived again after changes elsewhere; 0 for a missing section.
    quint64 sectionRevision(const QString &section) const;
    // Equal for two documents whose section stands on the same lines with the same text, as read
    // and not changed since (as far as a 64-bit hash tells), so that what is derived from a section
    // survives reading the file anew after another writer changed only other sections; 0 for a
    // missing section or one changed since it was read.
    quint64 sectionFingerprint(const QString &section) const;
    // The entry's line in the text it was read from, counting from 1; 0 when it is missing or was
    // written since.
    qsizetype lineNumber(const QString &section, const QString &name) const;

    static std::optional<qint32> parseInteger(QStringView text);

private:
    enum class LineKind { Entry, Repeat, Other, Unreadable, Removed };
    struct Line
    {
        LineKind kind;
        // The whole line for LineKind::Repeat and LineKind::Other; for LineKind::Unreadable its
        // bytes, one Latin-1 character each.
        QString name;
        QString value; // as written, quotes included
        qsizetype lineNumber = 0;

        template<typename Sink>
        void write(Sink &sink) const;
    };
    struct Section
    {
        QString name;
        bool removed = false;
        // Kept, never looked up: "[]", a header that reads in no known encoding, or a later
        // section of an earlier section's name.
        bool hidden = false;
        QString unreadableHeader; // the header's bytes, one Latin-1 character each
        std::vector<Line> lines;
        QHash<QString, qsizetype> entryIndex;       // folded name -> line
        QHash<QString, qsizetype> valueCounts;      // value (as read) -> entries that have it
        QMultiHash<QString, qsizetype> repeatIndex; // folded name -> lines of its repeats
        // Folded text -> the first line that holds a name and nothing else, which a set takes.
        QHash<QString, qsizetype> bareNameIndex;
        qsizetype removedLines = 0;
        qsizetype trailingBlankLines = 0;
        quint64 revision = 0;       // the document's revision at the section's last change
        size_t readHash = 0;        // of its header's line number and its lines, as read
        mutable QByteArray encoded; // the section's text in UTF-8, as of `encodedRevision`
        mutable std::optional<quint64> encodedRevision;

        void countValue(const QString &stored, qsizetype delta);
        template<typename Sink>
        void write(Sink &sink) const;
        const QByteArray &utf8() const;
    };
    // Adds a line read as text, or one kept as bytes, to the section `current`, which a header
    // replaces; before the first header, to the preamble.
    void readLine(Section *&current, QStringView line, qsizetype number);
    void keepUnreadableLine(Section *&current, QByteArrayView line, qsizetype number);
    // Blank lines followed by more of the section are part of its body.
    static void endBlankLines(Section &section);
    // Each line in `codec`, else in `otherwise`, kept as bytes where neither reads it cleanly.
    static IniDocument fromLines(QByteArrayView bytes, TextCodec codec,
                                 std::optional<TextCodec> otherwise);

    static QString fold(const QString &name) { return name.toCaseFolded(); }
    // A name a caller asks for, as the indexes hold it.
    static QString lookupKey(const QString &name);
    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    Section &appendSection(const QString &name);
    const Line *findLine(const QString &section, const QString &name) const;
    static void removeLine(Section &section, qsizetype line);
    static void compact(Section &section);
    void compactSections();

    std::vector<Line> m_preamble; // lines before the first section: Other or Unreadable
    std::vector<Section> m_sections;
    QHash<QString, qsizetype> m_sectionIndex; // folded name -> section
    qsizetype m_removedSections = 0;
    quint64 m_revision = 0;
    QList<qsizetype> m_unreadableLines;
    std::optional<QString> m_unwritableReason;
};
