#pragma once

#include <QString>
#include <QUrl>

class Settings;

// Where the maker's pages and the update packages come from: cdset.ini, section "update", read
// again at every update tick. The FTP password is a secret and so is not kept in a file: it comes
// from the environment variable ROLVAN_UPDATE_FTP_PASSWORD, and is never logged.
struct UpdateSource
{
    QString primaryWebHost;   // "primary_web_host"
    QString alternateWebHost; // "alternate_web_host"
    QString ftpHost;          // "update_ftp_host"
    QString ftpUser;          // "update_ftp_user"
    QString ftpPassword;      // ROLVAN_UPDATE_FTP_PASSWORD
    qint64 maxPackageBytes;   // "max_package_mib", in bytes

    static UpdateSource read(Settings &settings);

    // The host of the version page and the cloud-drive index for a PC type.
    QString webHostFor(const QString &pcType) const;

    // The package's address on the FTP host,
    // "ftp://user:password@host/pelmarind/<pcType>/<package>"; empty without an FTP host.
    QUrl ftpPackageUrl(const QString &pcType, const QString &packageName) const;
};

// "http://" and a host text ("name", "address", either with ":port"); an invalid address when the
// text is empty or holds more than a host, so that a setting can never add a path, a query or a
// login to the requests made with it.
QUrl webHostUrl(const QString &host);
