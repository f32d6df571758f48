/*
 * Follows a client's frame stream across calls in two states: while m_payloadLeft is above zero
 * bytes are skipped, otherwise they are gathered into m_head until the head is whole. checkHead()
 * then judges the head and sets the payload to skip next. Payload is not kept, so memory does not
 * grow with the frames.
 */
#include "service/ClientFrameReader.h"

#include <QtEndian>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr char MaskBit = char(0x80);
constexpr quint8 ControlOpCodes = 0x08;
constexpr quint8 ContinuationOpCode = 0x00;

// The length of a frame head whose first two bytes are given: the 2, the extended payload length
// and the masking key.
qsizetype headLength(char second)
{
    // A second byte of 0xFE is masked with length 126: 2 + 2 + 4 = 8 bytes.
    const quint8 length = quint8(second) & 0x7F;
    return 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + ((second & MaskBit) != 0 ? 4 : 0);
}

} // namespace

std::optional<ClientFrameReader::Broken> ClientFrameReader::read(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        if (m_payloadLeft > 0) {
            const auto skipped = qsizetype(std::min<quint64>(m_payloadLeft, quint64(bytes.size())));
            m_payloadLeft -= quint64(skipped);
            bytes = bytes.sliced(skipped);
            continue;
        }
        // The head: its first two bytes tell how long it is.
        const qsizetype wanted = m_head.size() < 2 ? 2 : headLength(m_head[1]);
        // Stops at the head's end, leaving payload bytes for the skip above.
        const qsizetype taken = std::min(wanted - m_head.size(), bytes.size());
        m_head.append(bytes.first(taken));
        bytes = bytes.sliced(taken);
        if (m_head.size() >= 2 && m_head.size() == headLength(m_head[1])) {
            if (std::optional<Broken> broken = checkHead())
                return broken;
        }
    }
    return std::nullopt;
}

std::optional<ClientFrameReader::Broken> ClientFrameReader::checkHead()
{
    // Emptied at once, so that the next frame starts a new head whichever way this returns.
    const QByteArray head = std::exchange(m_head, {});
    if ((head[1] & MaskBit) == 0)
        return Broken{QWebSocketProtocol::CloseCodeProtocolError,
                      u"Client frames must be masked."_s};
    const quint8 length = quint8(head[1]) & 0x7F;
    const uchar *extended = reinterpret_cast<const uchar *>(head.constData()) + 2;
    // Set for control frames too, whose payload must also be skipped.
    m_payloadLeft = length == 126   ? qFromBigEndian<quint16>(extended)
                    : length == 127 ? qFromBigEndian<quint64>(extended)
                                    : length;
    const quint8 opCode = quint8(head[0]) & 0x0F;
    if ((opCode & ControlOpCodes) != 0)
        return std::nullopt; // Qt checks them: short, whole, between the frames of a message
    const bool continuation = opCode == ContinuationOpCode;
    m_messageBytes = (continuation ? m_messageBytes : 0) + m_payloadLeft;
    // The payload is also tested alone because the sum can wrap: 10 bytes so far plus a length of
    // 2^64 - 5 gives 5.
    if (m_payloadLeft > quint64(m_maxMessageBytes) || m_messageBytes > quint64(m_maxMessageBytes))
        return Broken{QWebSocketProtocol::CloseCodeTooMuchData, u"Received message is too big."_s};
    // The final frame of a message ends its sum.
    if ((head[0] & char(0x80)) != 0)
        m_messageBytes = 0;
    return std::nullopt;
}
