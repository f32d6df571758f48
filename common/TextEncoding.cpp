#include "common/TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <iterator>

namespace {

// Windows' own table of code page 949 (ICU's plain "CP949" is IBM's, which maps the euro sign and
// unknown characters differently from the PCs).
constexpr const char *Cp949 = "windows-949";

// Our own code looks for the mark; one Qt would drop silently is left in the text.
constexpr auto WholeBytes =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

DecodedText decodeCp949Text(QByteArrayView bytes)
{
    // ICU holds back a lead byte at the end until more bytes come, and a QStringDecoder cannot be
    // flushed. A line feed is never a trail byte, so it pushes a held lead byte out as U+FFFD.
    QStringDecoder decoder(Cp949);
    Q_ASSERT(decoder.isValid());
    QString text = decoder.decode(bytes);
    text += decoder.decode("\n");
    text.chop(1);
    return {std::move(text), !decoder.hasError()};
}

DecodedText decodeUtf16(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    // Qt reports neither an odd last byte nor an unpaired surrogate (which it keeps as it stands).
    QStringDecoder decoder(encoding, WholeBytes);
    QString text = decoder.decode(bytes);
    const bool clean = bytes.size() % 2 == 0 && QStringView(text).isValidUtf16();
    return {std::move(text), clean};
}

// Where Windows writes a look-alike for a character code page 949 lacks (see the generator).
struct BestFit
{
    char16_t unit;
    quint16 code; // one byte below 0x100, else a lead and a trail byte
};
constexpr BestFit Cp949BestFit[] = {
#include "common/Cp949BestFit.inc"
};

std::optional<QByteArray> bestFit(QChar c)
{
    const auto *found =
        std::lower_bound(std::cbegin(Cp949BestFit), std::cend(Cp949BestFit), c.unicode(),
                         [](const BestFit &fit, char16_t unit) { return fit.unit < unit; });
    if (found == std::cend(Cp949BestFit) || found->unit != c.unicode())
        return std::nullopt;
    if (found->code < 0x100)
        return QByteArray(1, char(found->code));
    return QByteArray(1, char(found->code >> 8)) + char(found->code & 0xFF);
}

bool hasBestFit(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= Cp949BestFit[0].unit && bestFit(c).has_value();
    });
}

qsizetype codePointLength(QStringView text, qsizetype at)
{
    return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2
                                                                                               : 1;
}

} // namespace

std::optional<ByteOrderMark> findByteOrderMark(QByteArrayView bytes)
{
    if (bytes.startsWith(Utf8ByteOrderMark))
        return ByteOrderMark{TextCodec::Utf8, 3};
    if (bytes.startsWith("\xFF\xFE"))
        return ByteOrderMark{TextCodec::Utf16LE, 2};
    if (bytes.startsWith("\xFE\xFF"))
        return ByteOrderMark{TextCodec::Utf16BE, 2};
    return std::nullopt;
}

DecodedText decodeText(QByteArrayView bytes, TextCodec codec)
{
    if (codec == TextCodec::Cp949)
        return decodeCp949Text(bytes);
    if (codec == TextCodec::Utf16LE || codec == TextCodec::Utf16BE) {
        return decodeUtf16(bytes, codec == TextCodec::Utf16LE ? QStringConverter::Utf16LE
                                                              : QStringConverter::Utf16BE);
    }
    QStringDecoder decoder(QStringConverter::Utf8, WholeBytes);
    QString text = decoder.decode(bytes);
    return {std::move(text), !decoder.hasError()};
}

bool mayBeCp949ReadAsUtf8(QStringView utf8Reading)
{
    bool beyondAscii = false;
    for (const QChar c : utf8Reading) {
        if (c.unicode() >= 0x800)
            return false;
        beyondAscii = beyondAscii || c.unicode() >= 0x80;
    }
    return beyondAscii;
}

QString decodeCp949(QByteArrayView bytes)
{
    return decodeCp949Text(bytes).text;
}

QByteArray encodeCp949(QStringView text)
{
    QStringEncoder encoder(Cp949, QStringConverter::Flag::Stateless);
    Q_ASSERT(encoder.isValid());
    if (!hasBestFit(text)) {
        QByteArray bytes = encoder.encode(text);
        if (!encoder.hasError())
            return bytes;
    }
    // As Windows converts: a look-alike where it has one, else the code page's bytes, else one
    // "?" for each UTF-16 unit. ICU writes one "?" for a character beyond 16 bits, and nothing
    // for those Unicode calls default ignorable (U+200B, U+FEFF, ...) or a lone surrogate at the
    // end; one character at a time shows where.
    QByteArray bytes;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype length = codePointLength(text, at);
        if (const auto fit = length == 1 ? bestFit(text[at]) : std::nullopt) {
            bytes += *fit;
        } else {
            const QByteArray one = encoder.encode(text.sliced(at, length));
            const bool lacking = one.isEmpty() || (one == "?" && text[at] != u'?');
            bytes += lacking ? QByteArray(length, '?') : one;
        }
        at += length;
    }
    return bytes;
}
