// A key list or settings file as the server reads it, edited and written back: whatever it held
// must read back the same, and written once more, the bytes must stay as they are. The input is
// the file's bytes, optionally followed by EditsMarker and one edit a line:
// "s<section>|<name>|<value>" sets a value, "e<section>|<name>" removes an entry, "x<section>"
// removes a section. With a capital letter the fields are UTF-16 in the machine's byte order
// rather than UTF-8, so that texts UTF-8 cannot carry are offered too.
#include "common/Errors.h"
#include "common/IniDocument.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr QByteArrayView EditsMarker = "\n--edits--\n";
constexpr int MaxEdits = 16;

using Contents = QList<std::pair<QString, QList<IniDocument::Entry>>>;

Contents contents(const IniDocument &doc)
{
    Contents sections;
    for (const QString &section : doc.sectionNames())
        sections.append({section, doc.entries(section)});
    return sections;
}

QString fieldText(QByteArrayView bytes, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(bytes);
    // Copied, as the bytes need not be aligned for char16_t.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    if (!text.isEmpty())
        std::memcpy(text.data(), bytes.data(), size_t(text.size()) * sizeof(QChar));
    return text;
}

void edit(IniDocument &doc, QByteArrayView line)
{
    if (line.isEmpty())
        return;
    const char op = line.front();
    const bool utf16 = op >= 'A' && op <= 'Z';
    QList<QString> fields;
    for (const QByteArrayView field : line.sliced(1).toByteArray().split('|'))
        fields.append(fieldText(field, utf16));
    fields.resize(3);
    const QString &section = fields[0];
    const QString &name = fields[1];
    const QString &value = fields[2];
    switch (op | 0x20) {
    case 's':
        try {
            doc.setValue(section, name, value);
        } catch (const RefusedTextError &) {
            return;
        }
        // A value it took reads back as given.
        if (doc.value(section, name) != value)
            std::abort();
        break;
    case 'e':
        doc.removeEntry(section, name);
        break;
    case 'x':
        doc.removeSection(section);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));
    const qsizetype marker = input.indexOf(EditsMarker);
    IniDocument doc = IniDocument::fromBytes(marker < 0 ? input : input.first(marker));
    // Such a document (UTF-16 that does not decode) is never written back.
    if (doc.unwritableReason())
        return 0;
    if (marker >= 0) {
        const QList<QByteArray> edits =
            input.sliced(marker + EditsMarker.size()).toByteArray().split('\n');
        for (qsizetype i = 0; i < std::min<qsizetype>(edits.size(), MaxEdits); ++i)
            edit(doc, edits[i]);
    }

    const Contents before = contents(doc);
    const QByteArray written = doc.toUtf8();
    const IniDocument saved = IniDocument::fromBytes(written);
    if (saved.unwritableReason() || contents(saved) != before)
        std::abort();
    // Written again, nothing changes: lines that read in no encoding are kept byte for byte.
    if (saved.toUtf8() != written)
        std::abort();
    // Such lines show as text that may read as entries.
    if (doc.unreadableLines().isEmpty() && contents(IniDocument::fromText(doc.toText())) != before)
        std::abort();
    return 0;
}
