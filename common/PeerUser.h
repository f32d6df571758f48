#pragma once

#include <QtGlobal>

// Who is at the other end of a local socket, which the portable socket classes do not tell.

// True when the process at the other end of the connected local socket runs as the same user as
// this one. False when it runs as another user or the system cannot say.
bool peerIsSameUser(qintptr socketDescriptor);
