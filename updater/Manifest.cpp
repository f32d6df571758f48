#include "updater/Manifest.h"

#include "updater/UpdateErrors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype HexSize = 64;
constexpr QByteArrayView Separator = "  ";

bool isLowerHex(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

QByteArray Manifest::write(const Digests &digests)
{
    QByteArray text;
    for (auto it = digests.begin(); it != digests.end(); ++it)
        text += it.value().toHex() + Separator.toByteArray() + it.key().toUtf8() + '\n';
    return text;
}

Manifest::Digests Manifest::read(QByteArrayView text)
{
    Digests digests;
    qsizetype lineNumber = 0;
    for (qsizetype at = 0; at < text.size();) {
        ++lineNumber;
        const qsizetype end = text.indexOf('\n', at);
        const QByteArrayView line = text.sliced(at, (end < 0 ? text.size() : end) - at);
        constexpr qsizetype PathAt = HexSize + Separator.size();
        if (end < 0 || line.size() <= PathAt || !isLowerHex(line.first(HexSize))
            || line.sliced(HexSize, Separator.size()) != Separator)
            throw PackageError(u"line %1 of the manifest is malformed"_s.arg(lineNumber));
        const QString path = QString::fromUtf8(line.sliced(PathAt));
        if (digests.contains(path))
            throw PackageError(u"the manifest lists %1 twice"_s.arg(path));
        digests.insert(path, QByteArray::fromHex(line.first(HexSize).toByteArray()));
        at = end + 1;
    }
    return digests;
}
