#include "update/UpdateSource.h"

#include "store/Settings.h"

using namespace Qt::StringLiterals;

UpdateSource UpdateSource::read(Settings &settings)
{
    return {settings.primaryWebHost(),
            settings.alternateWebHost(),
            settings.updateFtpHost(),
            settings.updateFtpUser(),
            qEnvironmentVariable("ROLVAN_UPDATE_FTP_PASSWORD"),
            qint64(settings.maxPackageMib()) * 1024 * 1024};
}

QString UpdateSource::webHostFor(const QString &pcType) const
{
    return pcType == u"fernquill_gm"_s ? alternateWebHost : primaryWebHost;
}

QUrl UpdateSource::ftpPackageUrl(const QString &pcType, const QString &packageName) const
{
    if (ftpHost.isEmpty())
        return {};
    QUrl url(u"ftp://"_s + ftpHost);
    url.setUserName(ftpUser);
    url.setPassword(ftpPassword);
    url.setPath(u"/pelmarind/%1/%2"_s.arg(pcType, packageName));
    return url;
}

QUrl webHostUrl(const QString &host)
{
    if (host.isEmpty())
        return {};
    QUrl url;
    url.setScheme(u"http"_s);
    url.setAuthority(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.authority().compare(host, Qt::CaseInsensitive) != 0)
        return {};
    return url;
}
