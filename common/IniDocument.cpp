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

// The first line, counted from 1, that holds half of a surrogate pair; the last line if none, as
// an odd last byte fails it.
qsizetype firstLineWithLoneSurrogate(QStringView text)
{
    qsizetype number = 0;
    LineReader<QStringView> lines(text);
    for (QStringView line; lines.next(line);) {
        ++number;
        if (!line.isValidUtf16())
            return number;
    }
    return number;
}

struct Reading
{
    TextCodec codec;
    DecodedText decoded;
};

// Without a mark, a file of the Windows program or of an older installation: CP949 where it is
// no valid UTF-8, or where it reads cleanly as CP949 and its UTF-8 reading looks like CP949 read
// wrongly.
Reading readUnmarked(QByteArrayView bytes)
{
    DecodedText utf8 = decodeText(bytes, TextCodec::Utf8);
    if (utf8.clean && !mayBeCp949ReadAsUtf8(utf8.text))
        return {TextCodec::Utf8, std::move(utf8)};
    DecodedText cp949 = decodeText(bytes, TextCodec::Cp949);
    if (!utf8.clean || cp949.clean)
        return {TextCodec::Cp949, std::move(cp949)};
    return {TextCodec::Utf8, std::move(utf8)};
}

// The lines that read cleanly in UTF-8 or in CP949, each ended by LF. A line end never stands
// inside a character of either, so each line decodes alone.
QByteArray readableLines(QByteArrayView bytes)
{
    QByteArray readable;
    LineReader<QByteArrayView> lines(bytes);
    for (QByteArrayView line; lines.next(line);) {
        if (decodeText(line, TextCodec::Utf8).clean || decodeText(line, TextCodec::Cp949).clean)
            readable += line + '\n';
    }
    return readable;
}

// Gathers a file's text; a line kept as bytes shows as its UTF-8 reading.
struct TextSink
{
    QString text;

    QString &pending() { return text; }
    void keep(const QString &bytes) { text += QString::fromUtf8(bytes.toLatin1()) + u'\n'; }
};

// Gathers a file's bytes in UTF-8; a line kept as bytes goes in as it was read. The text between
// such lines is encoded in one go, so that a section without them costs one conversion.
class Utf8Sink
{
public:
    QString &pending() { return m_text; }
    void keep(const QString &bytes)
    {
        flush();
        m_bytes += bytes.toLatin1() + '\n';
    }
    QByteArray take()
    {
        flush();
        return std::move(m_bytes);
    }

private:
    void flush()
    {
        m_bytes += m_text.toUtf8();
        m_text.clear();
    }

    QByteArray m_bytes;
    QString m_text;
};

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
    const Reading reading =
        mark ? Reading{mark->codec, decodeText(bytes, mark->codec)} : readUnmarked(bytes);
    if (reading.decoded.clean)
        return fromText(reading.decoded.text);
    if (reading.codec == TextCodec::Utf16LE || reading.codec == TextCodec::Utf16BE) {
        IniDocument doc = fromText(reading.decoded.text);
        doc.m_unwritableReason =
            u"line %1 is not valid UTF-16"_s.arg(firstLineWithLoneSurrogate(reading.decoded.text));
        return doc;
    }
    // A stray byte of a hand edit must neither stop the writes nor change how the rest is read.
    if (mark)
        return fromLines(bytes, reading.codec, std::nullopt);
    const TextCodec codec = readUnmarked(readableLines(bytes)).codec;
    return fromLines(bytes, codec, codec == TextCodec::Utf8 ? TextCodec::Cp949 : TextCodec::Utf8);
}

IniDocument IniDocument::fromLines(QByteArrayView bytes, TextCodec codec,
                                   std::optional<TextCodec> otherwise)
{
    IniDocument doc;
    Section *current = nullptr;
    LineReader<QByteArrayView> lines(bytes);
    qsizetype number = 0;
    for (QByteArrayView line; lines.next(line);) {
        ++number;
        DecodedText decoded = decodeText(line, codec);
        if (!decoded.clean && otherwise)
            decoded = decodeText(line, *otherwise);
        if (decoded.clean)
            doc.readLine(current, decoded.text, number);
        else
            doc.keepUnreadableLine(current, line, number);
    }
    return doc;
}

IniDocument IniDocument::fromText(QStringView text)
{
    IniDocument doc;
    Section *current = nullptr;
    LineReader<QStringView> lines(text);
    qsizetype number = 0;
    for (QStringView line; lines.next(line);)
        doc.readLine(current, line, ++number);
    return doc;
}

void IniDocument::readLine(Section *&current, QStringView line, qsizetype number)
{
    const QStringView trimmed = line.trimmed();
    if (const std::optional<QStringView> name = headerName(trimmed)) {
        current = &appendSection(name->toString());
        current->readHash = qHash(number);
        return;
    }
    if (!current) {
        m_preamble.push_back({LineKind::Other, line.toString(), QString()});
        return;
    }
    current->readHash = qHashMulti(current->readHash, line);
    if (trimmed.isEmpty()) {
        ++current->trailingBlankLines;
        return;
    }
    endBlankLines(*current);

    const auto at = qsizetype(current->lines.size());
    if (const std::optional<EntryLine> entry = parseEntry(trimmed)) {
        QString name = entry->name.toString();
        const QString key = fold(name);
        if (!current->entryIndex.contains(key)) {
            current->entryIndex.insert(key, at);
            current->lines.push_back(
                {LineKind::Entry, std::move(name), entry->value.toString(), number});
            current->countValue(current->lines.back().value, 1);
            return;
        }
        // The first one counts; the repeat stays as written until the entry is deleted.
        current->repeatIndex.insert(key, at);
        current->lines.push_back({LineKind::Repeat, line.toString(), QString()});
        return;
    }
    // The first such line is the one Windows finds.
    if (isBareName(trimmed)) {
        const QString bareKey = fold(trimmed.toString());
        if (!current->bareNameIndex.contains(bareKey))
            current->bareNameIndex.insert(bareKey, at);
    }
    current->lines.push_back({LineKind::Other, line.toString(), QString()});
}

void IniDocument::keepUnreadableLine(Section *&current, QByteArrayView line, qsizetype number)
{
    m_unreadableLines.append(number);
    QString bytes = QString::fromLatin1(line);
    // Its entries belong to a section none can name, not to the one before it.
    if (const QByteArrayView trimmed = line.trimmed();
        trimmed.startsWith('[') && trimmed.contains(']')) {
        current = &appendSection(QString());
        current->unreadableHeader = std::move(bytes);
        current->readHash = qHash(number);
        return;
    }
    Line kept{LineKind::Unreadable, std::move(bytes), QString(), number};
    if (!current) {
        m_preamble.push_back(std::move(kept));
        return;
    }
    current->readHash = qHashMulti(current->readHash, kept.name);
    endBlankLines(*current);
    current->lines.push_back(std::move(kept));
}

void IniDocument::endBlankLines(Section &section)
{
    for (; section.trailingBlankLines > 0; --section.trailingBlankLines)
        section.lines.push_back({LineKind::Other, QString(), QString()});
}

template<typename Sink>
void IniDocument::Section::write(Sink &sink) const
{
    if (unreadableHeader.isEmpty())
        sink.pending() += u'[' + name + u"]\n";
    else
        sink.keep(unreadableHeader);
    for (const Line &line : lines)
        line.write(sink);
    sink.pending() += QString(trailingBlankLines, u'\n');
}

template<typename Sink>
void IniDocument::Line::write(Sink &sink) const
{
    switch (kind) {
    case LineKind::Entry:
        sink.pending() += name + u'=' + value + u'\n';
        break;
    case LineKind::Repeat:
    case LineKind::Other:
        sink.pending() += name + u'\n';
        break;
    case LineKind::Unreadable:
        sink.keep(name);
        break;
    case LineKind::Removed:
        break;
    }
}

QString IniDocument::toText() const
{
    TextSink sink;
    for (const Line &line : m_preamble)
        line.write(sink);
    for (const Section &section : m_sections) {
        if (!section.removed)
            section.write(sink);
    }
    return sink.text;
}

QByteArray IniDocument::toUtf8() const
{
    Utf8Sink preambleSink;
    for (const Line &line : m_preamble)
        line.write(preambleSink);
    const QByteArray preamble = preambleSink.take();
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
        Utf8Sink sink;
        write(sink);
        encoded = sink.take();
        encodedRevision = revision;
    }
    return encoded;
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
