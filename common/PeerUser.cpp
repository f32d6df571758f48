/*
 * Identifies users by effective user ID, taken from the kernel and not from anything the peer
 * sends.
 */
#include "common/PeerUser.h"

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

bool peerIsSameUser(qintptr socketDescriptor)
{
    ucred peer = {};
    socklen_t size = sizeof peer;
    // A failed call or a short answer counts as another user.
    return ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
           && size == sizeof peer && peer.uid == ::geteuid();
}

QString userName()
{
    const uid_t user = ::geteuid();
    const passwd *entry = ::getpwuid(user);
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString::number(user);
}
