/*
 * Peeks at the bytes new in the socket's buffer, leaving them for the next reader; the slot added
 * by start() runs after that reader and records what it left.
 */
#include "service/ClientFrameCheck.h"

#include <QTcpSocket>

ClientFrameCheck::ClientFrameCheck(QTcpSocket &socket, qint64 maxMessageBytes)
    : QObject(&socket)
    , m_socket(socket)
    , m_frames(maxMessageBytes)
{
    connect(&socket, &QTcpSocket::readyRead, this, &ClientFrameCheck::readArrived);
}

void ClientFrameCheck::start()
{
    m_started = true;
    connect(&m_socket, &QTcpSocket::readyRead, this,
            [this] { m_seenInBuffer = m_socket.bytesAvailable(); });
    // Frames that came along with the upgrade may bring no further signal.
    readArrived();
}

void ClientFrameCheck::readArrived()
{
    if (!m_started || m_broken)
        return;
    const qint64 available = m_socket.bytesAvailable();
    if (available > m_seenInBuffer) {
        const QByteArray arrived = m_socket.peek(available);
        // With 10 bytes seen and 25 available, only the last 15 are read.
        if (const auto fault = m_frames.read(QByteArrayView(arrived).sliced(m_seenInBuffer))) {
            m_broken = true;
            Q_EMIT broken(fault->code, fault->why);
            return;
        }
    }
    m_seenInBuffer = available;
}
