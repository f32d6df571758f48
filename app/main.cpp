#include "app/Server.h"
#include "app/ServerProcess.h"
#include "app/ServerThread.h"
#include "common/CommandLine.h"
#include "common/DataFolder.h"
#include "common/Log.h"
#include "common/ShowRequests.h"
#include "common/SingleInstance.h"
#include "common/TerminationSignals.h"
#include "console/TfTavroCdkey.h"
#include "console/Translation.h"
#include "link/AttachedService.h"
#include "link/ConsoleStore.h"
#include "link/LocalService.h"

#include <QApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString Usage =
    u"Usage: Rolvan_Server [--help | --version]\n\n"
    u"The cafe's CD-key and account server with its window and tray icon, on the operator's\n"
    u"desktop. Started while the installation's server runs (the system's service, say), it opens\n"
    u"the window alone, attached to that server; started again, it brings its window to the "
    u"front.\n"
    u"It needs a desktop (DISPLAY or WAYLAND_DISPLAY): the server without a window is\n"
    u"rolvan-server (systemctl start rolvan-server). Qt takes its settings from the environment\n"
    u"(QT_QPA_PLATFORM and the like), not from the command line. SIGHUP does not end it.\n\n"
    u"Options:\n"
    u"  -h, --help  Show this help.\n"
    u"  --version   Show the program's name and version.\n\n"
    u"Exit status: 0 ended by \"Exit\" or a signal, or a second start; 1 failed or no desktop;\n"
    u"2 wrong usage.\n"_s;

// Without a desktop the window would have nowhere to show, and a server behind an invisible window
// would hold the installation's lock against the system's service.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The console as the operator knows it: its own store on the folder's files, the service behind
// `link`, a second start bringing it to the front.
class Console final
{
public:
    Console(ServiceLink &link, ConsoleStore &store, const QString &folder)
        : m_window(link, store, folder)
    {
        m_window.setupDialog();
        QObject::connect(&m_showRequests, &ShowRequests::showRequested, &m_window,
                         [this] { m_window.showAndRaise(); });
        if (!m_showRequests.listen())
            DebugLog(u"Rolvan_Server : a second start cannot show this window: %1"_s.arg(
                m_showRequests.errorString()));
    }

    TfTavroCdkey &window() { return m_window; }

private:
    TfTavroCdkey m_window;
    ShowRequests m_showRequests;
};

// The server runs already (as the system's service, say): the console attaches to it, and its
// "Exit" ends the console alone.
int attachConsole(const QString &folder, int argc, char *argv[])
{
    const SingleInstance consoleInstance(folder, SingleInstance::Console);
    if (const std::optional<int> exitCode = ServerProcess::claim(consoleInstance, argc, argv))
        return *exitCode;
    QApplication app(argc, argv);
    installTranslation(app);
    QApplication::setQuitOnLastWindowClosed(false);
    ConsoleStore store(folder);
    AttachedService link(folder, store.settings());
    Console console(link, store, folder);
    QObject::connect(&console.window(), &TfTavroCdkey::closed, &app,
                     [] { QCoreApplication::exit(0); });
    // Ended by the session or the system, it ends as by "Exit": its releases reach the report.
    const TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &app,
                     [] { QCoreApplication::exit(0); });
    // As the server's window does, it outlives the terminal it was started from.
    const HangupSignal hangup;
    QObject::connect(&hangup, &HangupSignal::received, &app,
                     [] { DebugLog(u"Rolvan_Server : SIGHUP: this console goes on"_s); });
    console.window().show();
    DebugLog(u"Rolvan_Server : the server runs already; this console is attached to it"_s);
    return QApplication::exec();
}

} // namespace

// The server with its console: the window, the tray and the service in one process, the service
// on a thread of its own. Started while the installation's server runs, the console alone.
int main(int argc, char *argv[])
{
    CommandLine commandLine(u"Rolvan_Server"_s, Usage);
    if (const std::optional<int> exitCode = commandLine.parse(CommandLine::arguments(argc, argv)))
        return *exitCode;
    if (!hasDisplay()) {
        std::fputs("Rolvan_Server: no desktop to show the window on (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set).\nThe server without a window is rolvan-server: "
                   "systemctl start rolvan-server.\n",
                   stderr);
        return 1;
    }
    const QString folder = ServerProcess::folder();
    const SingleInstance serverInstance(folder);
    if (serverInstance.outcome() == SingleInstance::Outcome::AlreadyRunning)
        return attachConsole(folder, argc, argv);
    if (const std::optional<int> exitCode = ServerProcess::claim(serverInstance, argc, argv))
        return *exitCode;
    // Only a console attached to a server that has ended since can hold it; that one goes on.
    const SingleInstance consoleInstance(folder, SingleInstance::Console);
    QApplication app(argc, argv);
    installTranslation(app);
    // Hiding the window to the tray must not end the program; only "Exit" does.
    QApplication::setQuitOnLastWindowClosed(false);

    // A package's programs belong to the system: only an installation in one folder updates itself.
    ServerThread serverThread(folder, QCoreApplication::applicationFilePath(), dataBesideProgram());
    Server &server = serverThread.server();
    LocalService link(server.service(), server.operations(), server.updates());
    ConsoleStore store(folder);
    Console console(link, store, folder);
    QObject::connect(&console.window(), &TfTavroCdkey::closed, &app, [&serverThread] {
        serverThread.stop();
        QCoreApplication::exit(0);
    });

    console.window().show();
    return ServerProcess::run(
        [&serverThread] { serverThread.start(); }, [&serverThread] { serverThread.stop(); },
        u"on "_s + QGuiApplication::platformName(), [&serverThread] { serverThread.reload(); });
}
