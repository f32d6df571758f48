/*
 * Reads the version note embedded in a program file and converts between version text and four
 * 16-bit numbers. GetAppVersionStr maps the file, lets VersionNote::find search the bytes and
 * formats what it finds; each failure ends in the same log line and zero version. parseVersion
 * goes the other way, from text to numbers.
 */
#include "common/AppVersion.h"

#include "common/Log.h"
#include "common/VersionNote.h"

#include <QFile>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

std::optional<VersionNote::Numbers> VersionNote::find(QByteArrayView fileBytes)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(fileBytes.data());
    const auto *end = begin + fileBytes.size();
    const std::boyer_moore_horspool_searcher searcher(Marker.begin(), Marker.end());
    // The marker's bytes may also occur without a valid note behind them, so a failed check
    // resumes the search one byte further on.
    for (const auto *at = std::search(begin, end, searcher); at != end;
         at = std::search(at + 1, end, searcher)) {
        // Too few bytes remain for a whole note, and a later match would have fewer still.
        if (end - at < qsizetype(Size))
            break;
        const unsigned char *p = at + Marker.size();
        Numbers numbers{};
        bool valid = true;
        for (size_t i = 0; i < numbers.size(); ++i) {
            // Numbers are stored high byte first, each with its complement eight bytes later: 01
            // 02 reads as 258 and needs FE FD there.
            const auto number = std::uint16_t((p[2 * i] << 8) | p[2 * i + 1]);
            const auto complement = std::uint16_t((p[8 + 2 * i] << 8) | p[8 + 2 * i + 1]);
            valid = valid && std::uint16_t(~number) == complement;
            numbers[i] = number;
        }
        if (valid)
            return numbers;
    }
    return std::nullopt;
}

std::optional<VersionNote::Numbers> parseVersion(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    VersionNote::Numbers numbers{};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts.at(i);
        bool ok = false;
        const uint number = part.toUInt(&ok, 10);
        // Digits only: toUInt would also take a sign or blanks.
        if (!ok || number > 0xFFFF || part.isEmpty()
            || !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        numbers[size_t(i)] = std::uint16_t(number);
    }
    return numbers;
}

QString GetAppVersionStr(const QString &fileName)
{
    QString error;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        // Mapped rather than read: program files are large and only the note is wanted.
        const uchar *data = file.size() > 0 ? file.map(0, file.size()) : nullptr;
        // An empty file is never mapped; its null data passes here so that it is logged as having
        // no version information, not as a mapping error.
        if (data || file.size() == 0) {
            const QByteArrayView bytes(reinterpret_cast<const char *>(data), file.size());
            if (const auto n = VersionNote::find(bytes))
                return u"%1.%2.%3.%4"_s.arg(n->at(0)).arg(n->at(1)).arg(n->at(2)).arg(n->at(3));
            error = u"the file has no version information"_s;
        } else {
            error = file.errorString();
        }
    } else {
        error = file.errorString();
    }
    DebugLog(u"GetAppVersionStr : %1,%2"_s.arg(fileName, error));
    return u"0.0.0.0"_s;
}
