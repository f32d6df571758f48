#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// The cafe's PCs speak the Korean ANSI code page (CP949) in datagrams, and files written by older
// installations use it too. Files this program writes are UTF-8 with a byte-order mark, so that
// they are never taken for CP949, on Windows either.

enum class TextCodec { Utf8, Utf16LE, Utf16BE, Cp949 };

inline constexpr char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";

struct ByteOrderMark
{
    TextCodec codec;
    qsizetype size; // in bytes
};
// The mark `bytes` start with, if any.
std::optional<ByteOrderMark> findByteOrderMark(QByteArrayView bytes);

struct DecodedText
{
    QString text;
    bool clean = true; // no invalid sequence, and the bytes end with a whole character
};
// Decodes every byte (a byte-order mark reads as U+FEFF): an invalid sequence, or one the bytes end
// inside of, reads as U+FFFD and leaves the text unclean. An unpaired UTF-16 surrogate, unclean
// too, stays as it stands.
DecodedText decodeText(QByteArrayView bytes, TextCodec codec);
// Bytes without a byte-order mark, read as UTF-8, that may be CP949 instead: a text whose letters
// beyond ASCII all took two bytes (U+0080 to U+07FF). Korean in UTF-8 takes three a letter, while
// many pairs of CP949 bytes happen to be valid two-byte UTF-8 sequences.
bool mayBeCp949ReadAsUtf8(QStringView utf8Reading);

// As decodeText: a lead byte alone at the end reads as U+FFFD.
QString decodeCp949(QByteArrayView bytes);
// As Windows writes it: a character the code page lacks becomes its look-alike where Windows has
// one (A for À), else "?" for each UTF-16 unit (two for an emoji).
QByteArray encodeCp949(QStringView text);
