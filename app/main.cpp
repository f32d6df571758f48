#include "app/Server.h"
#include "app/ServerProcess.h"
#include "common/DataFolder.h"
#include "common/Log.h"
#include "common/ShowRequests.h"
#include "common/SingleInstance.h"
#include "console/TfTavroCdkey.h"
#include "console/Translation.h"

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

} // namespace

// The server with its console: the window, the tray and the service in one process.
int main(int argc, char *argv[])
{
    const QString folder = ServerProcess::folder();
    const SingleInstance instance(folder);
    if (const std::optional<int> exitCode = ServerProcess::claim(instance, argc, argv))
        return *exitCode;
    chooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    installTranslation(app);
    // Hiding the window to the tray must not end the program; only "Exit" does.
    QApplication::setQuitOnLastWindowClosed(false);

    Server server(folder, QCoreApplication::applicationFilePath());
    // A package's programs belong to the system: only an installation in one folder updates itself.
    server.updates().setSelfUpdate(dataBesideProgram());
    TfTavroCdkey window(server.service(), server.operations(), server.updates(), folder);
    window.setupDialog();
    QObject::connect(&window, &TfTavroCdkey::closed, &app, [&server] {
        server.stop();
        QCoreApplication::exit(0);
    });

    ShowRequests showRequests;
    QObject::connect(&showRequests, &ShowRequests::showRequested, &window,
                     [&window] { window.showAndRaise(); });
    if (!showRequests.listen())
        DebugLog(QStringLiteral("Rolvan_Server : a second start cannot show this window: %1")
                     .arg(showRequests.errorString()));

    window.show();
    return ServerProcess::run(server, u"on "_s + QGuiApplication::platformName());
}
