#include "app/Server.h"
#include "app/ServerProcess.h"
#include "app/ServerThread.h"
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

using namespace Qt::StringLiterals;

namespace {

// A cafe server often runs without a desktop; then the window lives on Qt's offscreen platform.
void chooseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
    chooseOffscreenWithoutDisplay();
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
    console.window().show();
    DebugLog(u"Rolvan_Server : the server runs already; this console is attached to it"_s);
    return QApplication::exec();
}

} // namespace

// The server with its console: the window, the tray and the service in one process, the service
// on a thread of its own. Started while the installation's server runs, the console alone.
int main(int argc, char *argv[])
{
    const QString folder = ServerProcess::folder();
    const SingleInstance serverInstance(folder);
    if (serverInstance.outcome() == SingleInstance::Outcome::AlreadyRunning)
        return attachConsole(folder, argc, argv);
    if (const std::optional<int> exitCode = ServerProcess::claim(serverInstance, argc, argv))
        return *exitCode;
    // Only a console attached to a server that has ended since can hold it; that one goes on.
    const SingleInstance consoleInstance(folder, SingleInstance::Console);
    chooseOffscreenWithoutDisplay();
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
    return ServerProcess::run([&serverThread] { serverThread.start(); },
                              [&serverThread] { serverThread.stop(); },
                              u"on "_s + QGuiApplication::platformName());
}
