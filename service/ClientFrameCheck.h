#pragma once

#include "service/ClientFrameReader.h"

#include <QObject>
#include <QString>
#include <QWebSocketProtocol>

class QTcpSocket;

// What Qt's WebSocket does not check of a client's frames (ClientFrameReader), on a connection: it
// reads the frames in the TCP socket's read buffer as they arrive, ahead of Qt's reader, which
// runs next on the same signal and takes bytes from the front of that buffer; after Qt's reader,
// it notes what is left there, which it has seen. So such a connection is closed before Qt reads
// the frame.
class ClientFrameCheck final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientFrameCheck)

public:
    // A child of `socket`, made before the upgrade, so that it reads ahead of Qt.
    ClientFrameCheck(QTcpSocket &socket, qint64 maxMessageBytes);

    // From now on the socket's buffer holds frames: right after the upgrade, once Qt's reader is
    // connected.
    void start();

Q_SIGNALS:
    // At the first frame that breaks a rule; nothing after it is looked at.
    void broken(QWebSocketProtocol::CloseCode code, const QString &why);

private:
    void readArrived();

    QTcpSocket &m_socket;
    ClientFrameReader m_frames;
    bool m_started = false;
    bool m_broken = false;
    qint64 m_seenInBuffer = 0; // bytes at the front of the socket's buffer already read here
};
