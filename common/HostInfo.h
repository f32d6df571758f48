#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// True on a 64-bit operating system, whatever this program was built for.
bool IsOS64Bit();

// The server's own LAN address as dotted-decimal text, or empty when it has none. The host name is
// resolved first; where that gives only loopback (usual on Linux), the first non-loopback IPv4
// address of an interface that is up is taken.
QString GetLocalIP();

// A peer's address as dotted-decimal text; an IPv4 address that arrived mapped into IPv6 is
// written as plain IPv4, the way clients name themselves.
QString addressText(const QHostAddress &address);

// The choice GetLocalIP makes from what it found, apart so that it can be tested on any host.
QString chooseLocalIPv4(const QList<QHostAddress> &resolvedHostName,
                        const QList<QHostAddress> &upInterfaceAddresses);
