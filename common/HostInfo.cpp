/*
 * Finds the host's own addresses and writes them as text. GetLocalIP joins a host name look-up
 * with the interface list, while OwnAddresses keeps a set of texts and one primary address, both
 * taken from its source. These two are replaced together under one mutex, so that each read sees a
 * finished state.
 */
#include "common/HostInfo.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSysInfo>

namespace {

// The first match in list order wins; an IPv4 address mapped into IPv6 has the IPv6 protocol and
// is passed over.
QString firstNonLoopbackIPv4(const QList<QHostAddress> &addresses)
{
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return {};
}

} // namespace

QList<QHostAddress> interfaceAddresses()
{
    QList<QHostAddress> addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            addresses.append(entry.ip());
    }
    return addresses;
}

bool IsOS64Bit()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    return arch == u"x86_64" || arch == u"arm64";
}

QString chooseLocalIPv4(const QList<QHostAddress> &resolvedHostName,
                        const QList<QHostAddress> &upInterfaceAddresses)
{
    const QString resolved = firstNonLoopbackIPv4(resolvedHostName);
    return resolved.isEmpty() ? firstNonLoopbackIPv4(upInterfaceAddresses) : resolved;
}

QString GetLocalIP()
{
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    // A failed look-up counts as an empty list, which leaves the choice to the interfaces.
    const QList<QHostAddress> resolved =
        info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
    return chooseLocalIPv4(resolved, interfaceAddresses());
}

QString addressText(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    // An address with no IPv4 form fails the conversion and is written as it stands.
    return isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
}

OwnAddresses::OwnAddresses(Source source)
    : m_source(std::move(source))
{
    refresh();
}

bool OwnAddresses::refresh()
{
    // The source is asked before the lock is taken, so a slow one does not hold up readers in
    // contains() or primary().
    const QList<QHostAddress> found = m_source();
    QSet<QString> addresses;
    for (const QHostAddress &address : found)
        addresses.insert(addressText(address));
    // Chosen from the list, as the set does not keep the source's order.
    const QString primary = firstNonLoopbackIPv4(found);
    const std::lock_guard lock(m_mutex);
    if (addresses == m_addresses && primary == m_primary)
        return false;
    m_addresses = std::move(addresses);
    m_primary = primary;
    return true;
}

bool OwnAddresses::contains(const QString &address) const
{
    const std::lock_guard lock(m_mutex);
    return m_addresses.contains(address);
}

QString OwnAddresses::primary() const
{
    const std::lock_guard lock(m_mutex);
    return m_primary;
}
