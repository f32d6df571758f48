#include "common/AppVersion.h"
#include "common/Log.h"
#include "common/OpenFileLimit.h"
#include "common/ShowRequests.h"
#include "common/SingleInstance.h"
#include "common/TerminationSignals.h"
#include "console/TfTavroCdkey.h"
#include "console/Translation.h"

#include <QApplication>

namespace {

// A cafe server often runs without a desktop; then the window lives on Qt's offscreen platform.
void chooseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char *argv[])
{
    // A second server of this installation brings the running one's window to the front, then
    // ends at once and says nothing. One that cannot tell says why and fails, rather than run
    // beside another or end as if all were well.
    const SingleInstance instance = SingleInstance::ofThisProgram();
    if (instance.outcome() == SingleInstance::Outcome::AlreadyRunning) {
        const QCoreApplication app(argc, argv);
        ShowRequests::send();
        return 0;
    }
    if (instance.outcome() == SingleInstance::Outcome::Failed) {
        DebugLog(QStringLiteral("Rolvan_Server : cannot tell whether this installation's server "
                                "runs already: %1")
                     .arg(instance.errorString()));
        return 1;
    }

    // Replies must not wait for a log write per line.
    setLogBuffered();
    DebugLog(raiseOpenFileLimit());
    chooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    installTranslation(app);
    // Hiding the window to the tray must not end the program; only "Exit" does.
    QApplication::setQuitOnLastWindowClosed(false);

    // The window starts the service; a port that cannot be taken leaves it partly inactive.
    TfTavroCdkey window(QCoreApplication::applicationDirPath(), TfTavroCdkey::StartService::Yes);
    QObject::connect(&window, &TfTavroCdkey::closed, &app, &QCoreApplication::quit);
    window.setupDialog();

    ShowRequests showRequests;
    QObject::connect(&showRequests, &ShowRequests::showRequested, &window,
                     [&window] { window.showAndRaise(); });
    if (!showRequests.listen())
        DebugLog(QStringLiteral("Rolvan_Server : a second start cannot show this window: %1")
                     .arg(showRequests.errorString()));

    TerminationSignals termination;
    QObject::connect(
        &termination, &TerminationSignals::received, &window, [&window](int signalNumber) {
            DebugLog(QStringLiteral("Rolvan_Server : signal %1, exiting").arg(signalNumber));
            window.Exit1Click();
        });

    window.show();
    DebugLog(QStringLiteral("Rolvan_Server %1 started on %2")
                 .arg(GetAppVersionStr(QCoreApplication::applicationFilePath()),
                      QGuiApplication::platformName()));
    const int exitCode = QApplication::exec();
    DebugLog(QStringLiteral("Rolvan_Server stopped"));
    return exitCode;
}
