#pragma once

#include <QString>
#include <QtGlobal>

// Which user a process runs as, which the portable classes do not tell.

// The name of the user this process runs as; its number when the system has no name for it.
QString userName();

// True when the process at the other end of the connected local socket runs as the same user as
// this one. False when it runs as another user or the system cannot say.
bool peerIsSameUser(qintptr socketDescriptor);
