#include "common/TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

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

QString codecName(TextCodec codec)
{
    if (codec == TextCodec::Cp949)
        return u"CP949"_s;
    return codec == TextCodec::Utf8 ? u"UTF-8"_s : u"UTF-16"_s;
}

QString decodeCp949(QByteArrayView bytes)
{
    return decodeCp949Text(bytes).text;
}

QByteArray encodeCp949(QStringView text)
{
    QStringEncoder encoder(Cp949, QStringConverter::Flag::Stateless);
    Q_ASSERT(encoder.isValid());
    QByteArray bytes = encoder.encode(text);
    if (!encoder.hasError())
        return bytes;
    // Where ICU has no byte for a character it writes "?", except for those Unicode calls default
    // ignorable (U+200B, U+FEFF, ...) and a lone surrogate at the end: those it drops. One
    // character at a time, an empty result shows where.
    bytes.clear();
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype length = codePointLength(text, at);
        const QByteArray one = encoder.encode(text.sliced(at, length));
        bytes += one.isEmpty() ? QByteArray("?") : one;
        at += length;
    }
    return bytes;
}
