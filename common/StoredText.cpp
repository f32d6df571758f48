/*
 * Scrambles 8-bit text with a running 16-bit state and writes the result as hex, and reverses both
 * steps. Encoding and decoding start from the same key and advance the state by each cipher byte,
 * so a character's form depends on everything before it. Text that does not fit one byte per
 * character is refused before any scrambling.
 */
#include "common/StoredText.h"

#include "common/Errors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

quint16 nextState(quint16 state, quint8 cipher)
{
    // At most (65535 + 255) * 31421 + 6927, which fits 32 bits; the cast then keeps the low 16.
    return quint16((quint32(state) + cipher) * ScramblerMultiplier + ScramblerAddend);
}

} // namespace

qsizetype UnstorableCharacterAt(QStringView text)
{
    const auto *const refused =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xFF; });
    return refused == text.cend() ? -1 : refused - text.cbegin();
}

QString TextToHex(QStringView values)
{
    QString hex(values.size() * 2, Qt::Uninitialized);
    QChar *out = hex.data();
    for (QChar c : values) {
        // Codes above 255 would lose their high bits here without an error.
        const auto v = quint8(c.unicode());
        *out++ = QChar(HexDigits[v >> 4]);
        *out++ = QChar(HexDigits[v & 0x0F]);
    }
    return hex;
}

QString HexToText(QStringView hex)
{
    const qsizetype count = hex.size() / 2;
    QString text(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            throw ConversionError(
                u"'%1' is not a valid hexadecimal value"_s.arg(hex.mid(2 * i, 2)));
        }
        text[i] = QChar(char16_t(high * 16 + low));
    }
    return text;
}

QString EncodeStoredText(QStringView text, quint16 key)
{
    // Must come first: the cast to quint8 below would otherwise store a different character.
    RequireStorableText(text, u"text"_s);
    QString cipher(text.size(), Qt::Uninitialized);
    quint16 state = key;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only the state's high byte masks the character. With DefaultStoreKey (0x6A2F), "A" gives
        // 0x41 ^ 0x6A = 0x2B and the state becomes 0x8381, so a second "A" gives 0x41 ^ 0x83 =
        // 0xC2: "AA" is stored as "2BC2".
        const quint8 c = quint8(text[i].unicode() ^ (state >> 8));
        cipher[i] = QChar(char16_t(c));
        state = nextState(state, c);
    }
    return TextToHex(cipher);
}

QString DecodeStoredText(QStringView hex, quint16 key)
{
    QString text = HexToText(hex);
    quint16 state = key;
    for (QChar &c : text) {
        // Kept before c is overwritten, since the state advances by the cipher byte, as in
        // encoding.
        const auto cipher = quint8(c.unicode());
        c = QChar(char16_t(cipher ^ (state >> 8)));
        state = nextState(state, cipher);
    }
    return text;
}

void RequireStorableText(QStringView text, const QString &what)
{
    // The character itself stays out of the message: the text may be a password.
    if (const qsizetype at = UnstorableCharacterAt(text); at >= 0) {
        throw RefusedTextError(u"The %1 contains a character that cannot be stored, at position "
                               "%2: only characters up to code 255 can be stored."_s.arg(what)
                                   .arg(at + 1));
    }
}
