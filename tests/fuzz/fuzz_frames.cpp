// The bytes a WebSocket client sends after its upgrade: the frame heads the server reads ahead of
// Qt's own reader. The first byte cuts the rest into pieces of that size, as the network might;
// the verdict must not depend on how the bytes arrived.
#include "service/ClientFrameReader.h"

#include <cstdlib>

namespace {

constexpr qint64 MaxMessageBytes = 8192;

std::optional<QWebSocketProtocol::CloseCode> verdict(QByteArrayView stream, qsizetype piece)
{
    ClientFrameReader reader(MaxMessageBytes);
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        if (const auto broken = reader.read(stream.sliced(at, std::min(piece, stream.size() - at))))
            return broken->code;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView stream(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    const qsizetype piece = data[0] % 16 + 1;
    if (verdict(stream, piece) != verdict(stream, std::max<qsizetype>(stream.size(), 1)))
        std::abort();
    return 0;
}
