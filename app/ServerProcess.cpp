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
    // Linux names the running program's file here; another system has its own call.
    return dataFolder(QFileInfo(QFileInfo(u"/proc/self/exe"_s).canonicalFilePath()).path());
}

std::optional<int> ServerProcess::claim(const SingleInstance &instance, int argc, char *argv[])
{
    switch (instance.outcome()) {
    case SingleInstance::Outcome::First:
        setLogBuffered();
        DebugLog(raiseOpenFileLimit());
        return std::nullopt;
    case SingleInstance::Outcome::AlreadyRunning: {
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
                       const QString &where)
{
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
    const int exitCode = QCoreApplication::exec();
    DebugLog(u"Rolvan_Server stopped"_s);
    return exitCode;
}
