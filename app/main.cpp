#include "common/AppVersion.h"
#include "common/Guarded.h"
#include "common/Log.h"
#include "common/SingleInstance.h"
#include "common/TerminationSignals.h"
#include "service/KeyService.h"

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
    // A second server on the machine ends at once and says nothing.
    const SingleInstance instance;
    if (!instance.isFirst())
        return 0;

    chooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);

    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &app, [](int signalNumber) {
        DebugLog(QStringLiteral("Rolvan_Server : signal %1, exiting").arg(signalNumber));
        QCoreApplication::quit();
    });

    KeyService service(QCoreApplication::applicationDirPath());
    // A port that cannot be taken leaves the service partly inactive; the program goes on.
    RunGuarded([&service] { service.start(); });

    DebugLog(QStringLiteral("Rolvan_Server %1 started on %2")
                 .arg(GetAppVersionStr(QCoreApplication::applicationFilePath()),
                      QGuiApplication::platformName()));
    const int exitCode = app.exec();
    service.stop();
    DebugLog(QStringLiteral("Rolvan_Server stopped"));
    return exitCode;
}
