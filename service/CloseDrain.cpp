#include "service/CloseDrain.h"

#include <QTcpSocket>

#include <array>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

bool CloseDrain::take(QTcpSocket &socket, std::chrono::milliseconds timeout, QObject &parent)
{
    const int descriptor = ::dup(int(socket.socketDescriptor()));
    if (descriptor < 0)
        return false;
    auto *drain = new CloseDrain(descriptor, timeout, parent);
    // Qt's socket is done once it has written all it holds, the close frame last, or given up.
    connect(&socket, &QTcpSocket::disconnected, drain, &CloseDrain::endWriting);
    connect(&socket, &QObject::destroyed, drain, &CloseDrain::endWriting);
    return true;
}

CloseDrain::CloseDrain(int descriptor, std::chrono::milliseconds timeout, QObject &parent)
    : QObject(&parent)
    , m_descriptor(descriptor)
    , m_arrived(descriptor, QSocketNotifier::Read)
{
    connect(&m_arrived, &QSocketNotifier::activated, this, &CloseDrain::discardArrived);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &QObject::deleteLater);
    m_deadline.start(timeout);
}

CloseDrain::~CloseDrain()
{
    m_arrived.setEnabled(false);
    ::close(m_descriptor);
}

void CloseDrain::endWriting() const
{
    ::shutdown(m_descriptor, SHUT_WR);
}

void CloseDrain::discardArrived()
{
    std::array<char, 65536> discarded{};
    const ssize_t read = ::recv(m_descriptor, discarded.data(), discarded.size(), MSG_DONTWAIT);
    // The client's end of the stream, or its reset: nothing more will come.
    if (read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        m_arrived.setEnabled(false);
        deleteLater();
    }
}
