#include "updater/Update.h"

#include "common/AppVersion.h"
#include "common/FileName.h"
#include "common/SingleInstance.h"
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

constexpr auto TermWait = 5000ms; // for the old server to end on SIGTERM
constexpr auto KillWait = 2000ms; // and on SIGKILL
constexpr auto Settle = 3000ms;   // a new server still running this long has started

// The signed version is what counts: it must be the one the package's name gives (the name the
// server chose from its version page) and higher than the installed server's, so that neither an
// old package nor a renamed one can take the installation back.
void requireHigherVersion(const UpdatePackage &package, const QString &serverFile,
                          const QString &packageName)
{
    if (package.product() != Manifest::Product)
        throw PackageError(
            u"the package is for \"%1\", not for %2"_s.arg(package.product(), Manifest::Product));
    const QString &version = package.version();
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

// The old files and the old server come back, so the cafe is never left without one; then the
// failure is reported.
[[noreturn]] void putBack(StagedInstall &install, const QString &server, const QString &folder,
                          const QString &why)
{
    install.rollBack();
    const bool restarted = QProcess::startDetached(server, {}, folder);
    throw StartError(u"%1; the old files are back and the old server %2"_s.arg(
        why, restarted ? u"was started again"_s : u"could not be started"_s));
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

    // Only the server of this installation: the same program in another folder is another cafe's.
    const QString server = QDir(dir.canonicalPath()).filePath(serverName);
    ServerProcesses::end(server, TermWait, KillWait);
    try {
        install.commit();
        if (ServerProcesses::startAndWatch(server, folder, SingleInstance::lockFileIn(folder),
                                           Settle)) {
            install.dropBackups();
            return;
        }
    } catch (const Error &error) {
        putBack(install, server, folder, error.message());
    }
    putBack(install, server, folder, u"the new %1 ended before it was running"_s.arg(serverName));
}
