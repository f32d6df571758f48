/*
 * Connects the server's parts and runs them in order: news of a newer version goes from the update
 * flow to the operations, and their summary goes on to the service manager.
 */
#include "app/Server.h"

#include "common/Guarded.h"
#include "update/PcType.h"
#include "update/UpdaterProgram.h"

#include <QDir>
#include <QFile>

#include <utility>

Server::Server(const QString &folder, const QString &programFile, QObject *parent)
    : QObject(parent)
    , m_service(folder)
    , m_operations(m_service, folder)
    , m_updates(folder, programFile, m_service.settings(), PcType())
{
    QFile::remove(QDir(folder).filePath(UpdaterFileName));
    connect(&m_updates, &UpdateFlow::newerVersionAvailable, &m_operations,
            &Operations::noteNewerVersion);
    connect(&m_operations, &Operations::summaryChanged, &m_notifier, &ServiceNotifier::status);
}

Server::~Server()
{
    stop();
}

void Server::start()
{
    RunGuarded([this] { m_service.start(); });
    RunGuarded([this] { m_operations.start(); });
    m_updates.start();
    m_started = true;
    m_notifier.ready();
}

void Server::reload()
{
    RunGuarded([this] { m_service.reloadLogLevel(); });
}

void Server::stop()
{
    // The destructor calls stop() again after an explicit stop; clearing the flag here keeps the
    // notice to one for each start.
    if (std::exchange(m_started, false))
        m_notifier.stopping();
    m_operations.stop();
    m_service.stop();
}
