#include "common/SingleInstance.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

SingleInstance::SingleInstance(const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A leading zero byte puts the name in the abstract namespace: no file, freed with the socket.
    const size_t length = std::min(size_t(bytes.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, bytes.constData(), length);

    m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), size) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

SingleInstance::~SingleInstance()
{
    if (m_socket >= 0)
        ::close(m_socket);
}
