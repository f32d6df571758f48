#include "common/AppVersion.h"
#include "common/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;

// Stands in for the server in the updater's tests: takes the installation's single-instance lock,
// which the updater watches for, writes its pid, the version noted in its file and its working
// folder into "<program file>.marker" beside itself, then waits to be killed, but never longer than
// a minute, so that a failed test leaves nothing running. With ROLVAN_STAND_IN_IGNORES_SIGTERM set
// it ignores SIGTERM, as a hung server would.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("ROLVAN_STAND_IN_IGNORES_SIGTERM"))
        std::signal(SIGTERM, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    // Held when it is the first; a stand-in for another program beside it runs on regardless.
    const SingleInstance instance(QCoreApplication::applicationDirPath());
    QSaveFile marker(program + u".marker"_s);
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                            + GetAppVersionStr(program).toUtf8() + '\n'
                            + QDir::currentPath().toUtf8() + '\n';
    if (!marker.open(QIODevice::WriteOnly) || marker.write(text) != text.size() || !marker.commit())
        return 1;
    QTimer::singleShot(60 * 1000, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
