#pragma once

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>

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

// The addresses of every interface that is up, read from the system without any name look-up.
QList<QHostAddress> interfaceAddresses();

// The host's own addresses, so that telling the server's own traffic from a client's costs a set
// look-up on the message path instead of a name look-up. Read at construction and by refresh(),
// which the owner calls when the interfaces may have changed. Safe from any thread.
class OwnAddresses final
{
public:
    using Source = std::function<QList<QHostAddress>()>;

    explicit OwnAddresses(Source source = interfaceAddresses);
    Q_DISABLE_COPY_MOVE(OwnAddresses)

    // Whether the addresses changed: then the interfaces did.
    bool refresh();
    // `address` as dotted-decimal text.
    bool contains(const QString &address) const;
    // The LAN address as log lines show it: the first non-loopback IPv4 address, or empty.
    QString primary() const;

private:
    Source m_source;
    mutable std::mutex m_mutex;
    QSet<QString> m_addresses;
    QString m_primary;
};
