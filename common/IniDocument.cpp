#include "common/IniDocument.h"

#include "common/Errors.h"
#include "common/TextEncoding.h"

using namespace Qt::StringLiterals;

namespace {

// Tombstones keep removal O(1); they are swept out once they outnumber the live lines.
constexpr qsizetype CompactionThreshold = 64;

bool hasLineBreak(QStringView text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// Half of a surrogate pair has no UTF-8 form: the file would hold a replacement character instead.
bool hasLoneSurrogate(QStringView text)
{
    return !text.isValidUtf16();
}

bool hasOuterBlank(QStringView text)
{
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

// Windows reads a value without one pair of quotes around it.
bool isQuoted(QStringView value)
{
    return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
           && value.back() == value.front();
}

QString readForm(const QString &stored)
{
    return isQuoted(stored) ? stored.sliced(1, stored.size() - 2) : stored;
}

// Splits text into lines at the line ends Windows' profile functions take: LF, CR LF, CRs before
// an LF (a CRLF file that went through a text-mode write once more) and a CR alone (old Mac
// files). A line end at the very end of the text starts no further line. Works on bytes as well,
// where no CR or LF byte stands inside a character of the byte-wide codecs.
template<typename View>
class LineReader
{
public:
    explicit LineReader(View text)
        : m_text(text)
    {}

    bool next(View &line)
    {
        const qsizetype size = m_text.size();
        if (m_start >= size)
            return false;
        qsizetype end = m_start;
        while (end < size && m_text[end] != u'\n' && m_text[end] != u'\r')
            ++end;
        line = m_text.sliced(m_start, end - m_start);
        m_start = end + lineEndLength(end);
        return true;
    }

private:
    qsizetype lineEndLength(qsizetype at)
    {
        if (at == m_text.size() || m_text[at] == u'\n' || at < m_loneCrsEnd)
            return 1;
        qsizetype run = at + 1;
        while (run < m_text.size() && m_text[run] == u'\r')
            ++run;
        if (run < m_text.size() && m_text[run] == u'\n')
            return run + 1 - at;
        m_loneCrsEnd = run; // so that a long run of them is looked through once
        return 1;
    }

    View m_text;
    qsizetype m_start = 0;
    qsizetype m_loneCrsEnd = 0; // the CRs before it are no part of a line end with LF
};

// "[name]", with any text after "]"; "[name" alone is no header.
std::optional<QStringView> headerName(QStringView trimmed)
{
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return trimmed.sliced(1, close - 1).trimmed();
}

struct EntryLine
{
    QStringView name;
    QStringView value;
};

// Comments, stray text and unclosed headers are no entries.
std::optional<EntryLine> parseEntry(QStringView trimmed)
{
    if (trimmed.startsWith(u';') || trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype equals = trimmed.indexOf(u'=');
    if (equals <= 0)
        return std::nullopt;
    return EntryLine{trimmed.first(equals).trimmed(), trimmed.sliced(equals + 1).trimmed()};
}

// A line Notepad left with a name and no "=": Windows takes it as the entry of that name.
bool isBareName(QStringView trimmed)
{
    return !trimmed.isEmpty() && !trimmed.startsWith(u';') && !trimmed.startsWith(u'[')
           && !trimmed.contains(u'=');
}

// The first line, counted from 1, where `isBad` holds; the last line if none.
template<typename View, typename Predicate>
qsizetype firstLineWhere(View text, Predicate isBad)
{
    qsizetype number = 0;
    LineReader<View> lines(text);
    for (View line; lines.next(line);) {
        ++number;
        if (isBad(line))
            return number;
    }
    return number;
}

// A line end never stands inside a character of the byte-wide codecs, so each line decodes
// alone. UTF-16 is looked at decoded, where Qt keeps an unpaired surrogate as it stands; an odd
// last byte fails the last line.
qsizetype firstUncleanLine(QByteArrayView bytes, QStringView text, TextCodec codec)
{
    if (codec == TextCodec::Utf16LE || codec == TextCodec::Utf16BE)
        return firstLineWhere(text, [](QStringView line) { return !line.isValidUtf16(); });
    return firstLineWhere(bytes,
                          [codec](QByteArrayView line) { return !decodeText(line, codec).clean; });
}

void refuse(const QString &what, const QString &text, const QString &reason)
{
    throw RefusedTextError(
        u"The %1 \"%2\" cannot be written to an INI file: %3."_s.arg(what, text, reason));
}

void checkSectionName(const QString &name)
{
    const QString what = u"section name"_s;
    if (name.isEmpty())
        refuse(what, name, u"it is empty"_s);
    if (hasLineBreak(name))
        refuse(what, name, u"it contains a line break"_s);
    if (name.contains(u']'))
        refuse(what, name, u"it contains \"]\""_s);
    if (hasOuterBlank(name))
        refuse(what, name, u"it begins or ends with a blank"_s);
    if (hasLoneSurrogate(name))
        refuse(what, name, u"it holds half of a surrogate pair"_s);
}

void checkEntryName(const QString &name)
{
    const QString what = u"entry name"_s;
    if (name.isEmpty())
        refuse(what, name, u"it is empty"_s);
    if (hasLineBreak(name))
        refuse(what, name, u"it contains a line break"_s);
    if (name.contains(u'='))
        refuse(what, name, u"it contains \"=\""_s);
    if (name.startsWith(u';') || name.startsWith(u'['))
        refuse(what, name, u"it begins with \";\" or \"[\""_s);
    if (hasOuterBlank(name))
        refuse(what, name, u"it begins or ends with a blank"_s);
    if (hasLoneSurrogate(name))
        refuse(what, name, u"it holds half of a surrogate pair"_s);
}

void checkValue(const QString &name, const QString &value)
{
    // The value is left out of the message: it may be a secret.
    const QString what = u"value of the entry"_s;
    if (hasLineBreak(value))
        refuse(what, name, u"the value contains a line break"_s);
    if (hasOuterBlank(value))
        refuse(what, name, u"the value begins or ends with a blank"_s);
    if (isQuoted(value))
        refuse(what, name, u"the value stands in a pair of quotes"_s);
    if (hasLoneSurrogate(value))
        refuse(what, name, u"the value holds half of a surrogate pair"_s);
}

} // namespace

IniDocument IniDocument::fromBytes(QByteArrayView bytes)
{
    const std::optional<ByteOrderMark> mark = findByteOrderMark(bytes);
    if (mark)
        bytes = bytes.sliced(mark->size);
    TextCodec codec = mark ? mark->codec : TextCodec::Utf8;
    DecodedText decoded = decodeText(bytes, codec);
    // Without a mark, a file of the Windows program or of an older installation: CP949 where it
    // is no valid UTF-8, or where it reads cleanly as CP949 and its UTF-8 reading looks like
    // CP949 read wrongly.
    if (!mark && (!decoded.clean || mayBeCp949ReadAsUtf8(decoded.text))) {
        DecodedText cp949 = decodeText(bytes, TextCodec::Cp949);
        if (!decoded.clean || cp949.clean) {
            codec = TextCodec::Cp949;
            decoded = std::move(cp949);
        }
    }
    IniDocument doc = fromText(decoded.text);
    if (!decoded.clean) {
        const qsizetype line = firstUncleanLine(bytes, decoded.text, codec);
        doc.m_unwritableReason = mark ? u"line %1 is not valid %2"_s.arg(line).arg(codecName(codec))
                                      : u"line %1 cannot be read in any known encoding"_s.arg(line);
    }
    return doc;
}

IniDocument IniDocument::fromText(QStringView text)
{
    IniDocument doc;
    Section *current = nullptr;
    LineReader<QStringView> lines(text);
    qsizetype number = 0;
    for (QStringView line; lines.next(line);) {
        ++number;
        const QStringView trimmed = line.trimmed();
        if (const std::optional<QStringView> name = headerName(trimmed)) {
            current = &doc.appendSection(name->toString());
            current->readHash = qHash(number);
            continue;
        }
        if (!current) {
            doc.m_preamble.append(line.toString());
            continue;
        }
        current->readHash = qHashMulti(current->readHash, line);
        if (trimmed.isEmpty()) {
            ++current->trailingBlankLines;
            continue;
        }
        // Blank lines followed by more of the section are part of its body.
        for (; current->trailingBlankLines > 0; --current->trailingBlankLines)
            current->lines.push_back({LineKind::Other, QString(), QString()});

        const auto at = qsizetype(current->lines.size());
        if (const std::optional<EntryLine> entry = parseEntry(trimmed)) {
            QString name = entry->name.toString();
            const QString key = fold(name);
            if (!current->entryIndex.contains(key)) {
                current->entryIndex.insert(key, at);
                current->lines.push_back(
                    {LineKind::Entry, std::move(name), entry->value.toString(), number});
                current->countValue(current->lines.back().value, 1);
                continue;
            }
            // The first one counts; the repeat stays as written until the entry is deleted.
            current->repeatIndex.insert(key, at);
            current->lines.push_back({LineKind::Repeat, line.toString(), QString()});
            continue;
        }
        // The first such line is the one Windows finds.
        if (isBareName(trimmed)) {
            const QString bareKey = fold(trimmed.toString());
            if (!current->bareNameIndex.contains(bareKey))
                current->bareNameIndex.insert(bareKey, at);
        }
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
        if (!section.removed)
            text += section.text();
    }
    return text;
}

QByteArray IniDocument::toUtf8() const
{
    QByteArray preamble;
    for (const QString &line : m_preamble)
        preamble += line.toUtf8() + '\n';
    qsizetype size = qsizetype(sizeof Utf8ByteOrderMark - 1) + preamble.size();
    for (const Section &section : m_sections) {
        if (!section.removed)
            size += section.utf8().size();
    }
    QByteArray bytes;
    bytes.reserve(size);
    bytes += Utf8ByteOrderMark;
    bytes += preamble;
    for (const Section &section : m_sections) {
        if (!section.removed)
            bytes += section.encoded;
    }
    return bytes;
}

const QByteArray &IniDocument::Section::utf8() const
{
    if (encodedRevision != revision) {
        encoded = text().toUtf8();
        encodedRevision = revision;
    }
    return encoded;
}

QString IniDocument::Section::text() const
{
    QString text = u'[' + name + u"]\n";
    for (const Line &line : lines) {
        if (line.kind == LineKind::Entry)
            text += line.name + u'=' + line.value + u'\n';
        else if (line.kind != LineKind::Removed)
            text += line.name + u'\n';
    }
    return text + QString(trailingBlankLines, u'\n');
}

void IniDocument::Section::countValue(const QString &stored, qsizetype delta)
{
    const QString value = readForm(stored);
    const qsizetype count = valueCounts.value(value) + delta;
    if (count > 0)
        valueCounts.insert(value, count);
    else
        valueCounts.remove(value);
}

QStringList IniDocument::sectionNames() const
{
    QStringList names;
    for (const Section &section : m_sections) {
        if (!section.removed && !section.hidden)
            names.append(section.name);
    }
    return names;
}

bool IniDocument::hasSection(const QString &section) const
{
    return findSection(section) != nullptr;
}

QString IniDocument::sectionName(const QString &section) const
{
    const Section *found = findSection(section);
    return found ? found->name : QString();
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

qsizetype IniDocument::entryCount(const QString &section) const
{
    const Section *s = findSection(section);
    return s ? s->entryIndex.size() : 0;
}

void IniDocument::forEachEntry(
    const QString &section,
    const std::function<bool(const QString &name, const QString &value)> &visit) const
{
    if (const Section *s = findSection(section)) {
        for (const Line &line : s->lines) {
            if (line.kind == LineKind::Entry && !visit(line.name, readForm(line.value)))
                return;
        }
    }
}

bool IniDocument::holdsValue(const QString &section, const QString &value) const
{
    const Section *s = findSection(section);
    return s && s->valueCounts.contains(value);
}

QList<IniDocument::Entry> IniDocument::entries(const QString &section) const
{
    QList<Entry> result;
    if (const Section *s = findSection(section)) {
        result.reserve(s->entryIndex.size());
        for (const Line &line : s->lines) {
            if (line.kind == LineKind::Entry)
                result.append({line.name, readForm(line.value)});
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
    return line ? readForm(line->value) : QString();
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
        if (readForm(line.value) == value)
            return;
        s->countValue(line.value, -1);
        line.value = value;
    } else if (const auto bare = s->bareNameIndex.constFind(key); bare != s->bareNameIndex.cend()) {
        // As with an entry set again, the name keeps the file's spelling.
        Line &line = s->lines[size_t(*bare)];
        line = {LineKind::Entry, QStringView(line.name).trimmed().toString(), value};
        s->entryIndex.insert(key, *bare);
        s->bareNameIndex.erase(bare);
    } else {
        s->entryIndex.insert(key, qsizetype(s->lines.size()));
        s->lines.push_back({LineKind::Entry, name, value});
    }
    s->countValue(value, 1);
    s->revision = ++m_revision;
}

bool IniDocument::removeEntry(const QString &section, const QString &name)
{
    Section *s = findSection(section);
    if (!s)
        return false;
    const QString key = lookupKey(name);
    const auto it = s->entryIndex.constFind(key);
    if (it == s->entryIndex.cend())
        return false;
    s->countValue(s->lines[size_t(*it)].value, -1);
    removeLine(*s, *it);
    s->entryIndex.erase(it);
    // Repeats go too, or the next read of the file would find one of them as the entry.
    for (const qsizetype repeat : s->repeatIndex.values(key))
        removeLine(*s, repeat);
    s->repeatIndex.remove(key);
    if (s->removedLines > CompactionThreshold && s->removedLines > qsizetype(s->lines.size()) / 2)
        compact(*s);
    s->revision = ++m_revision;
    return true;
}

bool IniDocument::removeSection(const QString &section)
{
    const auto it = m_sectionIndex.constFind(lookupKey(section));
    if (it == m_sectionIndex.cend())
        return false;
    // Hidden repeats of the name go too, as the whole section is meant.
    const QString &key = it.key();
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

quint64 IniDocument::sectionRevision(const QString &section) const
{
    const Section *s = findSection(section);
    return s ? s->revision : 0;
}

quint64 IniDocument::sectionFingerprint(const QString &section) const
{
    const Section *s = findSection(section);
    // Sections are read with revision 0; every change gives them a later one.
    return s && s->revision == 0 ? quint64(s->readHash) | 1 : 0;
}

qsizetype IniDocument::lineNumber(const QString &section, const QString &name) const
{
    const Line *line = findLine(section, name);
    return line ? line->lineNumber : 0;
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

QString IniDocument::lookupKey(const QString &name)
{
    const auto isBlank = [](QChar c) {
        return c == u' ' || c == u'\t';
    };
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isBlank(name[begin]))
        ++begin;
    while (end > begin && isBlank(name[end - 1]))
        --end;
    return fold(begin == 0 && end == name.size() ? name : name.sliced(begin, end - begin));
}

const IniDocument::Section *IniDocument::findSection(const QString &name) const
{
    const auto it = m_sectionIndex.constFind(lookupKey(name));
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
    section.hidden = name.isEmpty() || m_sectionIndex.contains(key);
    if (!section.hidden)
        m_sectionIndex.insert(key, qsizetype(m_sections.size()));
    m_sections.push_back(std::move(section));
    return m_sections.back();
}

const IniDocument::Line *IniDocument::findLine(const QString &section, const QString &name) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    const auto it = s->entryIndex.constFind(lookupKey(name));
    return it == s->entryIndex.cend() ? nullptr : &s->lines[size_t(*it)];
}

void IniDocument::removeLine(Section &section, qsizetype line)
{
    section.lines[size_t(line)] = {LineKind::Removed, QString(), QString()};
    ++section.removedLines;
}

void IniDocument::compact(Section &section)
{
    std::vector<Line> kept;
    kept.reserve(section.lines.size() - size_t(section.removedLines));
    section.entryIndex.clear();
    section.repeatIndex.clear();
    section.bareNameIndex.clear();
    for (Line &line : section.lines) {
        const auto at = qsizetype(kept.size());
        if (line.kind == LineKind::Removed)
            continue;
        if (line.kind == LineKind::Entry)
            section.entryIndex.insert(fold(line.name), at);
        if (const QStringView trimmed = QStringView(line.name).trimmed();
            line.kind == LineKind::Other && isBareName(trimmed)) {
            const QString bareKey = fold(trimmed.toString());
            if (!section.bareNameIndex.contains(bareKey))
                section.bareNameIndex.insert(bareKey, at);
        }
        if (line.kind == LineKind::Repeat) {
            const QStringView name = parseEntry(QStringView(line.name).trimmed())->name;
            section.repeatIndex.insert(fold(name.toString()), at);
        }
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
        if (!section.hidden)
            m_sectionIndex.insert(fold(section.name), qsizetype(kept.size()));
        kept.push_back(std::move(section));
    }
    m_sections = std::move(kept);
    m_removedSections = 0;
}
