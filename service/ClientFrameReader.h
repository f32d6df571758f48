#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QWebSocketProtocol>

#include <optional>

// Reads the heads of the frames a client sends, as the bytes arrive in pieces of any size, and
// says at the first one that breaks a rule of a server's side of RFC 6455 that Qt's reader does
// not keep: every client frame is masked, and no frame or message is over the bound.
class ClientFrameReader final
{
public:
    struct Broken
    {
        QWebSocketProtocol::CloseCode code;
        QString why;
    };

    explicit ClientFrameReader(qint64 maxMessageBytes)
        : m_maxMessageBytes(maxMessageBytes)
    {}

    // The next bytes of the stream; the rule broken, if one is. Nothing after it is read.
    std::optional<Broken> read(QByteArrayView bytes);

private:
    std::optional<Broken> checkHead();

    const qint64 m_maxMessageBytes;
    QByteArray m_head;          // the head of the frame arriving, as far as it came
    quint64 m_payloadLeft = 0;  // of the frame arriving, after its head
    quint64 m_messageBytes = 0; // the payload of the data frames of the message arriving
};
