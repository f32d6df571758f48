#include "updater/Update.h"

#include "updater/Ed25519Key.h"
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
    if (!package.holds(serverName))
        throw PackageError(u"the package lacks the server program %1"_s.arg(serverName));
    StagedInstall install(folder, package);

    ServerProcesses::end(serverName, 2000ms);
    install.commit();

    const QString server = dir.filePath(serverName);
    if (!QProcess::startDetached(server, {}, folder))
        throw StartError(u"cannot start %1"_s.arg(server));
}
