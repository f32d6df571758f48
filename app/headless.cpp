#include "app/Server.h"
#include "app/ServerProcess.h"
#include "common/CommandLine.h"
#include "common/SingleInstance.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

const QString Usage =
    u"Usage: rolvan-server [--help | --version]\n\n"
    u"The cafe's CD-key and account server without a window, as the system's service runs it:\n"
    u"systemctl start rolvan-server. It keeps its files in the folder systemd names to it\n"
    u"(STATE_DIRECTORY), else in the installation's, and logs on standard error.\n"
    u"SIGTERM and SIGINT stop it; SIGHUP does not (cdset.ini is read at each use).\n\n"
    u"Options:\n"
    u"  -h, --help  Show this help.\n"
    u"  --version   Show the program's name and version.\n\n"
    u"Exit status: 0 stopped, 1 failed, 2 wrong usage, 69 another server of the installation\n"
    u"runs (the log names it: program, PID and user).\n"_s;

} // namespace

// The server without a window, as a system service runs it: the same service, log, status
// endpoint, report and version check, with Qt Core and Network only. A newer version is reported,
// not installed.
int main(int argc, char *argv[])
{
    CommandLine commandLine(u"rolvan-server"_s, Usage);
    if (const std::optional<int> exitCode = commandLine.parse(CommandLine::arguments(argc, argv)))
        return *exitCode;
    const QString folder = ServerProcess::folder();
    const SingleInstance instance(folder);
    // The window program beside a running server opens its console; this one has none to open.
    if (const std::optional<int> exitCode =
            ServerProcess::claim(instance, argc, argv, ServerProcess::WhenHeld::Refuse))
        return *exitCode;
    const QCoreApplication app(argc, argv);
    Server server(folder, QCoreApplication::applicationFilePath());
    // A system service is installed and updated by the package manager: the updater, which
    // replaces the program in its folder, must not fight it.
    server.updates().setSelfUpdate(false);
    return ServerProcess::run([&server] { server.start(); }, [&server] { server.stop(); },
                              u"without a window"_s, [&server] { server.reload(); });
}
