#include "app/Server.h"
#include "app/ServerProcess.h"
#include "common/SingleInstance.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

// The server without a window, as a system service runs it: the same service, log, status
// endpoint, report and version check, with Qt Core and Network only. A newer version is reported,
// not installed.
int main(int argc, char *argv[])
{
    const QString folder = ServerProcess::folder();
    const SingleInstance instance(folder);
    if (const std::optional<int> exitCode = ServerProcess::claim(instance, argc, argv))
        return *exitCode;
    const QCoreApplication app(argc, argv);
    Server server(folder, QCoreApplication::applicationFilePath());
    // A system service is installed and updated by the package manager: the updater, which
    // replaces the program in its folder, must not fight it.
    server.updates().setSelfUpdate(false);
    return ServerProcess::run([&server] { server.start(); }, [&server] { server.stop(); },
                              u"without a window"_s);
}
