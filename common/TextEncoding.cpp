#include "common/TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Windows' own table of code page 949 (ICU's plain "CP949" is IBM's, which maps the euro sign and
// unknown characters differently from the PCs).
constexpr const char *Cp949 = "windows-949";

} // namespace

QString decodeCp949(QByteArrayView bytes)
{
    QStringDecoder decoder(Cp949);
    Q_ASSERT(decoder.isValid());
    return decoder.decode(bytes);
}

QByteArray encodeCp949(QStringView text)
{
    QStringEncoder encoder(Cp949);
    Q_ASSERT(encoder.isValid());
    return encoder.encode(text);
}

QString decodeUtf8OrCp949(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decodeCp949(bytes);
}
