/*
 * Frames the server's life as a process. claim() turns the single-instance outcome into a
 * decision: an empty optional means go on, a number is the exit code to end with. run() then sets
 * up the signals, starts the server and stays in the event loop until it ends. What to start, stop
 * and reload comes in as functions.
 */
#include "app/ServerProcess.h"

#include "common/AppVersion.h"
#include "common/DataFolder.h"
#include "common/Log.h"
#include "common/OpenFileLimit.h"
#include "common/ShowRequests.h"
#include "common/SingleInstance.h"
#include "common/TerminationSignals.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QString ServerProcess::folder()
{
    return dataFolder(QFileInfo(programFile()).path());
}

std::optional<int> ServerProcess::claim(const SingleInstance &instance, int argc, char *argv[],
                                        WhenHeld whenHeld)
{
    switch (instance.outcome()) {
    case SingleInstance::Outcome::First:
        setLogBuffered();
        DebugLog(raiseOpenFileLimit());
        return std::nullopt;
    case SingleInstance::Outcome::AlreadyRunning: {
        if (whenHeld == WhenHeld::Refuse) {
            const QString holder = instance.holder().isEmpty()
                                       ? u"another program, which has not said who it is"_s
                                       : instance.holder();
            DebugLog(u"Rolvan_Server : %1 is held by %2; this server does not start"_s.arg(
                instance.lockFile(), holder));
            return ExitUnavailable;
        }
        // Qt allows one application object at a time, so claim() has to be called before the
        // program creates its own. This one ends with the block.
        const QCoreApplication app(argc, argv);
        ShowRequests::send();
        return 0;
    }
    case SingleInstance::Outcome::Failed:
        break;
    }
    DebugLog(
        u"Rolvan_Server : cannot tell whether it runs already: %1"_s.arg(instance.errorString()));
    return 1;
}

int ServerProcess::run(const std::function<void()> &start, const std::function<void()> &stop,
                       const QString &where, const std::function<void()> &reload)
{
    // A closed terminal or `systemctl reload`: what is read at each use needs nothing more, the
    // log level is read again.
    const HangupSignal hangup;
    QObject::connect(&hangup, &HangupSignal::received, &hangup, [&reload] {
        DebugLog(u"Rolvan_Server : SIGHUP: the settings are read afresh; the server goes on"_s);
        reload();
    });
    // Both signal objects are set up before start(), so they are in place while the server comes
    // up. The lambdas may hold references to the parameters, because the objects end with this
    // function.
    const TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &termination,
                     [&stop](int signalNumber) {
                         DebugLog(u"Rolvan_Server : signal %1, exiting"_s.arg(signalNumber));
                         stop();
                         // Not quit(): that asks the windows to close, and the console's only
                         // hides.
                         QCoreApplication::exit(0);
                     });
    start();
    DebugLog(u"Rolvan_Server %1 started %2"_s.arg(
        GetAppVersionStr(QCoreApplication::applicationFilePath()), where));
    // stop() runs only on a termination signal; if the loop ends another way, run() returns
    // without having called it.
    const int exitCode = QCoreApplication::exec();
    DebugLog(u"Rolvan_Server stopped"_s);
    return exitCode;
}
