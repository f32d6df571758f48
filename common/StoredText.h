#pragma once

#include <QString>
#include <QStringView>

// The form in which List.ini holds every CD key, account ID and password: each character is
// scrambled into one byte and written as two upper-case hex digits. Equal texts give equal forms,
// which is how entries are found again by their clear text.
//
// Clear texts are 8-bit: characters above code 255 cannot be stored.

// Changing any of these makes every existing List.ini unreadable. The key can be set per
// installation ("store_key" in cdset.ini); the multiplier and addend are fixed.
inline constexpr quint16 DefaultStoreKey = 27183;
inline constexpr quint16 ScramblerMultiplier = 31421;
inline constexpr quint16 ScramblerAddend = 6927;

// Two hex digits per character, high nibble first. Characters must be codes 0 to 255.
QString TextToHex(QStringView values);

// One character per pair of hex digits (either case); a last odd digit is ignored.
// Throws ConversionError for a pair that is not hexadecimal.
QString HexToText(QStringView hex);

// Throws RefusedTextError when the text holds a character above code 255.
QString EncodeStoredText(QStringView text, quint16 key);

// Throws ConversionError for a pair that is not hexadecimal.
QString DecodeStoredText(QStringView hex, quint16 key);

// The position of the first character that cannot be stored (above code 255), or -1.
qsizetype UnstorableCharacterAt(QStringView text);

// Throws RefusedTextError naming `what` (for example "CD key") when the text cannot be stored.
void RequireStorableText(QStringView text, const QString &what);
