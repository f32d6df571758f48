#include "updater/Update.h"

#include "common/AppVersion.h"
#include "common/FileName.h"
#include "updater/Ed25519Key.h"
#include "updater/Manifest.h"
#include "updater/ServerProcesses.h"
#include "updater/StagedInstall.h"
#include "updater/UpdateErrors.h"
#include "updater/UpdatePackage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The signed version is what counts: it must be the one the package's name gives (the name the
// server chose from its version page) and higher than the installed server's, so that neither an
// old package nor a renamed one can take the installation back.
void requireHigherVersion(const UpdatePackage &package, const QString &serverFile,
                          const QString &packageName)
{
    if (package.product() != Manifest::Product)
        throw PackageError(
            u"the package is for \"%1\", not for %2"_s.arg(package.product(), Manifest::Product));
    const QString version = package.version();
    const QString named = u"%1.%2.zip"_s.arg(GetFileBaseName(serverFile), version);
    if (packageName != named)
        throw PackageError(u"the package holds version %1, which its name %2 does not give"_s.arg(
            version, packageName));
    const std::optional<VersionNote::Numbers> offered = parseVersion(version);
    if (!offered)
        throw PackageError(u"the package's version %1 is not four numbers"_s.arg(version));
    const QString installed = GetAppVersionStr(serverFile);
    if (*offered <= parseVersion(installed).value_or(VersionNote::Numbers{}))
        throw PackageError(u"the package holds version %1, which is not higher than the "
                           u"installed %2"_s.arg(version, installed));
}

} // namespace

void RunUpdate(const QString &folder, const QString &serverName, const QString &packageName,
               const QByteArray &trustedKeyPem)
{
    const QDir dir(folder);
    if (!packageName.endsWith(u".zip"_s))
        throw PackageError(u"%1 is not named *.zip; it is left alone"_s.arg(packageName));
    // Used or refused, a package is done with: a refused one would only be refused again.
    const QString packagePath = dir.filePath(packageName);
    const auto removePackage = qScopeGuard([&packagePath] { QFile::remove(packagePath); });

    if (trustedKeyPem.isEmpty())
        throw PackageError(
            u"this kuvo was built without an update key and refuses every package"_s);
    const UpdatePackage package(packagePath, Ed25519Key::fromPublicPem(trustedKeyPem));
    requireHigherVersion(package, dir.filePath(serverName), packageName);
    if (!package.holds(serverName))
        throw PackageError(u"the package lacks the server program %1"_s.arg(serverName));
    StagedInstall install(folder, package);

    ServerProcesses::end(serverName, 2000ms);
    install.commit();

    const QString server = dir.filePath(serverName);
    if (!QProcess::startDetached(server, {}, folder))
        throw StartError(u"cannot start %1"_s.arg(server));
}
