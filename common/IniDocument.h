#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// An INI file in memory, with the access rules of the key list and settings files:
// - section and entry names match without regard to letter case; values compare exactly;
// - sections and entries list in file order;
// - a new entry goes to the end of its section, a new section to the end of the file, and an
//   existing entry is replaced in place;
// - deleting an entry keeps the section's header; erasing a section removes it whole;
// - a missing section or entry reads as the empty text.
// Comments and lines that are not entries are kept as they stand.
//
// Every operation costs O(1) apart from listing, so a sweep over a large file stays linear.
class IniDocument final
{
public:
    using Entry = std::pair<QString, QString>;

    static IniDocument fromText(QStringView text);
    // UTF-8 when valid, else CP949 (files of older installations); CRLF and LF both read.
    static IniDocument fromBytes(QByteArrayView bytes);
    QString toText() const;
    QByteArray toUtf8() const;

    QStringList sectionNames() const;
    bool hasSection(const QString &section) const;
    QStringList entryNames(const QString &section) const;
    QList<Entry> entries(const QString &section) const;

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

    static std::optional<qint32> parseInteger(QStringView text);

private:
    enum class LineKind { Entry, Other, Removed };
    struct Line
    {
        LineKind kind;
        QString name; // the whole line for LineKind::Other
        QString value;
    };
    struct Section
    {
        QString name;
        bool removed = false;
        bool shadowed = false; // a later section of the same name: kept, never looked up
        std::vector<Line> lines;
        QHash<QString, qsizetype> entryIndex; // folded name -> line
        qsizetype removedLines = 0;
        qsizetype trailingBlankLines = 0;
    };

    static QString fold(const QString &name) { return name.toCaseFolded(); }
    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    Section &appendSection(const QString &name);
    const Line *findLine(const QString &section, const QString &name) const;
    static void compact(Section &section);
    void compactSections();

    QStringList m_preamble; // lines before the first section
    std::vector<Section> m_sections;
    QHash<QString, qsizetype> m_sectionIndex; // folded name -> section
    qsizetype m_removedSections = 0;
    quint64 m_revision = 0;
};
