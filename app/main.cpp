#include "common/AppVersion.h"
#include "common/Log.h"
#include "common/TerminationSignals.h"

#include <QApplication>

#include <cstdlib>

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
    chooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);

    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &app, [](int signalNumber) {
        DebugLog(QStringLiteral("Rolvan_Server : signal %1, exiting").arg(signalNumber));
        QCoreApplication::quit();
    });

    DebugLog(QStringLiteral("Rolvan_Server %1 started on %2")
                 .arg(GetAppVersionStr(QCoreApplication::applicationFilePath()),
                      QGuiApplication::platformName()));
    const int exitCode = app.exec();
    DebugLog(QStringLiteral("Rolvan_Server stopped"));
    return exitCode;
}
