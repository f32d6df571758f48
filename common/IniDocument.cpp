#include "common/IniDocument.h"

#include "common/Errors.h"
#include "common/TextEncoding.h"

namespace {

// Tombstones keep removal O(1); they are swept out once they outnumber the live lines.
constexpr qsizetype CompactionThreshold = 64;

bool hasLineBreak(QStringView text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

bool hasOuterBlank(QStringView text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

void refuse(const QString &what, const QString &text, const QString &reason)
{
    throw RefusedTextError(QStringLiteral("The %1 \"%2\" cannot be written to an INI file: %3.")
                               .arg(what, text, reason));
}

void checkSectionName(const QString &name)
{
    const QString what = QStringLiteral("section name");
    if (name.isEmpty())
        refuse(what, name, QStringLiteral("it is empty"));
    if (hasLineBreak(name))
        refuse(what, name, QStringLiteral("it contains a line break"));
    if (name.contains(u']'))
        refuse(what, name, QStringLiteral("it contains \"]\""));
    if (hasOuterBlank(name))
        refuse(what, name, QStringLiteral("it begins or ends with a blank"));
}

void checkEntryName(const QString &name)
{
    const QString what = QStringLiteral("entry name");
    if (name.isEmpty())
        refuse(what, name, QStringLiteral("it is empty"));
    if (hasLineBreak(name))
        refuse(what, name, QStringLiteral("it contains a line break"));
    if (name.contains(u'='))
        refuse(what, name, QStringLiteral("it contains \"=\""));
    if (name.startsWith(u';') || name.startsWith(u'['))
        refuse(what, name, QStringLiteral("it begins with \";\" or \"[\""));
    if (hasOuterBlank(name))
        refuse(what, name, QStringLiteral("it begins or ends with a blank"));
}

void checkValue(const QString &name, const QString &value)
{
    // The value is left out of the message: it may be a secret.
    const QString what = QStringLiteral("value of the entry");
    if (hasLineBreak(value))
        refuse(what, name, QStringLiteral("the value contains a line break"));
    if (hasOuterBlank(value))
        refuse(what, name, QStringLiteral("the value begins or ends with a blank"));
}

} // namespace

IniDocument IniDocument::fromBytes(QByteArrayView bytes)
{
    return fromText(decodeUtf8OrCp949(bytes));
}

IniDocument IniDocument::fromText(QStringView text)
{
    IniDocument doc;
    Section *current = nullptr;
    QList<QStringView> lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QStringView line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            const QString name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed().toString();
            current = &doc.appendSection(name);
            continue;
        }
        if (!current) {
            doc.m_preamble.append(line.toString());
            continue;
        }
        if (trimmed.isEmpty()) {
            ++current->trailingBlankLines;
            continue;
        }
        // Blank lines followed by more of the section are part of its body.
        for (; current->trailingBlankLines > 0; --current->trailingBlankLines)
            current->lines.push_back({LineKind::Other, QString(), QString()});

        const qsizetype equals = trimmed.indexOf(u'=');
        if (!trimmed.startsWith(u';') && equals > 0) {
            const QString name = trimmed.left(equals).trimmed().toString();
            const QString key = fold(name);
            if (!current->entryIndex.contains(key)) {
                current->entryIndex.insert(key, qsizetype(current->lines.size()));
                current->lines.push_back(
                    {LineKind::Entry, name, trimmed.mid(equals + 1).trimmed().toString()});
                continue;
            }
        }
        // Comments, stray text, and repeats of an entry (the first one counts) stay as written.
        current->lines.push_back({LineKind::Other, line.toString(), QString()});
    }
    return doc;
}

QString IniDocument::toText() const
{
    QString text;
    for (const QString &line : m_preamble)
        text += line + u'\n';
    for (const Section &section : m_sections) {
        if (section.removed)
            continue;
        text += u'[' + section.name + u"]\n";
        for (const Line &line : section.lines) {
            if (line.kind == LineKind::Entry)
                text += line.name + u'=' + line.value + u'\n';
            else if (line.kind == LineKind::Other)
                text += line.name + u'\n';
        }
        for (qsizetype i = 0; i < section.trailingBlankLines; ++i)
            text += u'\n';
    }
    return text;
}

QByteArray IniDocument::toUtf8() const
{
    return toText().toUtf8();
}

QStringList IniDocument::sectionNames() const
{
    QStringList names;
    for (const Section &section : m_sections) {
        if (!section.removed && !section.shadowed)
            names.append(section.name);
    }
    return names;
}

bool IniDocument::hasSection(const QString &section) const
{
    return findSection(section) != nullptr;
}

QStringList IniDocument::entryNames(const QString &section) const
{
    QStringList names;
    if (const Section *s = findSection(section)) {
        names.reserve(s->entryIndex.size());
        for (const Line &line : s->lines) {
            if (line.kind == LineKind::Entry)
                names.append(line.name);
        }
    }
    return names;
}

QList<IniDocument::Entry> IniDocument::entries(const QString &section) const
{
    QList<Entry> result;
    if (const Section *s = findSection(section)) {
        result.reserve(s->entryIndex.size());
        for (const Line &line : s->lines) {
            if (line.kind == LineKind::Entry)
                result.append({line.name, line.value});
        }
    }
    return result;
}

bool IniDocument::hasEntry(const QString &section, const QString &name) const
{
    return findLine(section, name) != nullptr;
}

QString IniDocument::value(const QString &section, const QString &name) const
{
    const Line *line = findLine(section, name);
    return line ? line->value : QString();
}

qint32 IniDocument::integerValue(const QString &section, const QString &name, qint32 fallback) const
{
    return parseInteger(value(section, name)).value_or(fallback);
}

bool IniDocument::boolValue(const QString &section, const QString &name, bool fallback) const
{
    return integerValue(section, name, fallback ? 1 : 0) != 0;
}

void IniDocument::setValue(const QString &section, const QString &name, const QString &value)
{
    checkSectionName(section);
    checkEntryName(name);
    checkValue(name, value);

    Section *s = findSection(section);
    if (!s)
        s = &appendSection(section);
    const QString key = fold(name);
    if (const auto it = s->entryIndex.constFind(key); it != s->entryIndex.cend()) {
        Line &line = s->lines[size_t(*it)];
        if (line.value == value)
            return;
        line.value = value;
    } else {
        s->entryIndex.insert(key, qsizetype(s->lines.size()));
        s->lines.push_back({LineKind::Entry, name, value});
    }
    ++m_revision;
}

bool IniDocument::removeEntry(const QString &section, const QString &name)
{
    Section *s = findSection(section);
    if (!s)
        return false;
    const auto it = s->entryIndex.constFind(fold(name));
    if (it == s->entryIndex.cend())
        return false;
    Line &line = s->lines[size_t(*it)];
    line = {LineKind::Removed, QString(), QString()};
    s->entryIndex.erase(it);
    ++s->removedLines;
    if (s->removedLines > CompactionThreshold && s->removedLines > qsizetype(s->lines.size()) / 2)
        compact(*s);
    ++m_revision;
    return true;
}

bool IniDocument::removeSection(const QString &section)
{
    const auto it = m_sectionIndex.constFind(fold(section));
    if (it == m_sectionIndex.cend())
        return false;
    // Shadowed repeats of the name go too, as the whole section is meant.
    const QString key = it.key();
    for (Section &s : m_sections) {
        if (!s.removed && fold(s.name) == key) {
            s = Section{};
            s.removed = true;
            ++m_removedSections;
        }
    }
    m_sectionIndex.erase(it);
    if (m_removedSections > CompactionThreshold
        && m_removedSections > qsizetype(m_sections.size()) / 2)
        compactSections();
    ++m_revision;
    return true;
}

std::optional<qint32> IniDocument::parseInteger(QStringView text)
{
    text = text.trimmed();
    bool ok = false;
    if (text.startsWith(u"0x", Qt::CaseInsensitive)) {
        const QStringView digits = text.mid(2);
        // Up to 32 bits, taken as a signed number, the way the settings were always read.
        const quint32 v = digits.size() <= 8 ? digits.toUInt(&ok, 16) : 0;
        if (ok && !digits.startsWith(u'+') && !digits.startsWith(u'-'))
            return qint32(v);
        return std::nullopt;
    }
    const qint32 v = text.toInt(&ok, 10);
    if (ok)
        return v;
    return std::nullopt;
}

const IniDocument::Section *IniDocument::findSection(const QString &name) const
{
    const auto it = m_sectionIndex.constFind(fold(name));
    return it == m_sectionIndex.cend() ? nullptr : &m_sections[size_t(*it)];
}

IniDocument::Section *IniDocument::findSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

IniDocument::Section &IniDocument::appendSection(const QString &name)
{
    Section section;
    section.name = name;
    const QString key = fold(name);
    section.shadowed = m_sectionIndex.contains(key);
    if (!section.shadowed)
        m_sectionIndex.insert(key, qsizetype(m_sections.size()));
    m_sections.push_back(std::move(section));
    return m_sections.back();
}

const IniDocument::Line *IniDocument::findLine(const QString &section, const QString &name) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    const auto it = s->entryIndex.constFind(fold(name));
    return it == s->entryIndex.cend() ? nullptr : &s->lines[size_t(*it)];
}

void IniDocument::compact(Section &section)
{
    std::vector<Line> kept;
    kept.reserve(section.lines.size() - size_t(section.removedLines));
    section.entryIndex.clear();
    for (Line &line : section.lines) {
        if (line.kind == LineKind::Removed)
            continue;
        if (line.kind == LineKind::Entry)
            section.entryIndex.insert(fold(line.name), qsizetype(kept.size()));
        kept.push_back(std::move(line));
    }
    section.lines = std::move(kept);
    section.removedLines = 0;
}

void IniDocument::compactSections()
{
    std::vector<Section> kept;
    kept.reserve(m_sections.size() - size_t(m_removedSections));
    m_sectionIndex.clear();
    for (Section &section : m_sections) {
        if (section.removed)
            continue;
        if (!section.shadowed)
            m_sectionIndex.insert(fold(section.name), qsizetype(kept.size()));
        kept.push_back(std::move(section));
    }
    m_sections = std::move(kept);
    m_removedSections = 0;
}
