#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

class QTcpSocket;

// Lets the close frame of a connection the server closes reach the client. Qt closes the TCP
// socket right after writing its close frame, and a socket closed while data it has not read
// waits in its buffer makes the kernel answer with a reset, which may destroy the frame before the
// client reads it (a client sending a long frame always has more on the way). This holds a
// duplicate of the socket's descriptor, so that Qt's close does not end the connection: once Qt
// has let go, it ends the stream after what was written and reads and discards what the client
// still sends, until the client closes too or the time is up.
class CloseDrain final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloseDrain)

public:
    // Takes over the connection of `socket`, which Qt is about to close; the drain, a child of
    // `parent`, ends by itself within `timeout`. False when the descriptor cannot be duplicated:
    // the connection then ends as Qt closes it.
    static bool take(QTcpSocket &socket, std::chrono::milliseconds timeout, QObject &parent);
    ~CloseDrain() override;

private:
    CloseDrain(int descriptor, std::chrono::milliseconds timeout, QObject &parent);
    void endWriting() const;
    void discardArrived();

    const int m_descriptor;
    QSocketNotifier m_arrived;
    QTimer m_deadline;
};
