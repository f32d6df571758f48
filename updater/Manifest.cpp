/*
 * Turns a package's product, version and file digests into the text that gets signed, and parses
 * such text back. Both directions share the constants below, so a change to one changes the layout
 * for both, and read() tells the lines apart by their number alone.
 */
#include "updater/Manifest.h"

#include "updater/UpdateErrors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype HexSize = 64;
constexpr QByteArrayView Separator = "  ";
constexpr QByteArrayView ProductField = "product: ";
constexpr QByteArrayView VersionField = "version: ";

bool isLowerHex(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

QByteArray Manifest::write(const Contents &contents)
{
    QByteArray text = ProductField + contents.product.toUtf8() + '\n' + VersionField
                      + contents.version.toUtf8() + '\n';
    // QMap iterates in key order, so the same contents give the same bytes in whatever order the
    // files were inserted.
    for (auto it = contents.digests.begin(); it != contents.digests.end(); ++it)
        text += it.value().toHex() + Separator.toByteArray() + it.key().toUtf8() + '\n';
    return text;
}

Manifest::Contents Manifest::read(QByteArrayView text)
{
    Contents contents;
    qsizetype lineNumber = 0;
    for (qsizetype at = 0; at < text.size();) {
        ++lineNumber;
        const qsizetype end = text.indexOf('\n', at);
        const QByteArrayView line = text.sliced(at, (end < 0 ? text.size() : end) - at);
        const auto malformed = [lineNumber] {
            return PackageError(u"line %1 of the manifest is malformed"_s.arg(lineNumber));
        };
        // The last line needs its newline too, so text cut off inside a line is refused.
        if (end < 0)
            throw malformed();
        at = end + 1;
        if (lineNumber <= 2) {
            const QByteArrayView field = lineNumber == 1 ? ProductField : VersionField;
            if (!line.startsWith(field) || line.size() == field.size())
                throw malformed();
            (lineNumber == 1 ? contents.product : contents.version) =
                QString::fromUtf8(line.sliced(field.size()));
            continue;
        }
        // PathAt is 64 + 2 = 66, so a line of 66 characters has an empty path and is refused. The
        // size test must stay first, because first() and sliced() need that many characters.
        constexpr qsizetype PathAt = HexSize + Separator.size();
        if (line.size() <= PathAt || !isLowerHex(line.first(HexSize))
            || line.sliced(HexSize, Separator.size()) != Separator)
            throw malformed();
        const QString path = QString::fromUtf8(line.sliced(PathAt));
        if (contents.digests.contains(path))
            throw PackageError(u"the manifest lists %1 twice"_s.arg(path));
        contents.digests.insert(path, QByteArray::fromHex(line.first(HexSize).toByteArray()));
    }
    // Empty text never enters the loop and arrives here with 0. Two lines without files pass and
    // leave the digests empty.
    if (lineNumber < 2)
        throw PackageError(u"the manifest does not name the product and its version"_s);
    return contents;
}
