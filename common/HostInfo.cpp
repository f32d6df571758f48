#include "common/HostInfo.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSysInfo>

namespace {

QString firstNonLoopbackIPv4(const QList<QHostAddress> &addresses)
{
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return {};
}

QList<QHostAddress> upInterfaceAddresses()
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

} // namespace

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
    const QList<QHostAddress> resolved =
        info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
    return chooseLocalIPv4(resolved, upInterfaceAddresses());
}

QString addressText(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
}
