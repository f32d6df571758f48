#pragma once

#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>

// The version note that the build puts into every program file: a marker, the four version
// numbers big-endian, then their complements, so that a stray copy of the marker (the reader's own
// search pattern is one) is never taken for a note.
namespace VersionNote {

using Numbers = std::array<std::uint16_t, 4>; // major, minor, release, build

inline constexpr std::array<unsigned char, 12> Marker = {'R', 'o', 'l', 'v', 'a',  'n',
                                                         'F', 'V', 'e', 'r', 0x00, 0x01};
inline constexpr std::size_t Size = Marker.size() + 2 * 2 * 4;
using Bytes = std::array<unsigned char, Size>;

constexpr Bytes make(Numbers numbers)
{
    Bytes bytes{};
    std::size_t at = 0;
    for (unsigned char c : Marker)
        bytes[at++] = c;
    for (int complement = 0; complement < 2; ++complement) {
        for (std::uint16_t n : numbers) {
            const std::uint16_t v = complement ? std::uint16_t(~n) : n;
            bytes[at++] = static_cast<unsigned char>(v >> 8);
            bytes[at++] = static_cast<unsigned char>(v & 0xFF);
        }
    }
    return bytes;
}

// The first valid note in the bytes of a program file.
std::optional<Numbers> find(QByteArrayView fileBytes);

} // namespace VersionNote
