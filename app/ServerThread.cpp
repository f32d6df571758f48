#include "app/ServerThread.h"

#include "app/Server.h"
#include "common/Guarded.h"

ServerThread::ServerThread(const QString &folder, const QString &programFile, bool selfUpdate)
{
    m_thread.setObjectName(QStringLiteral("server"));
    m_onThread.moveToThread(&m_thread);
    m_thread.start();
    onServerThread([&] {
        m_server = std::make_unique<Server>(folder, programFile);
        m_server->updates().setSelfUpdate(selfUpdate);
    });
}

ServerThread::~ServerThread()
{
    onServerThread([this] { m_server.reset(); });
    m_thread.quit();
    m_thread.wait();
}

void ServerThread::start()
{
    onServerThread([this] { m_server->start(); });
}

void ServerThread::stop()
{
    onServerThread([this] { m_server->stop(); });
}

void ServerThread::onServerThread(const std::function<void()> &work)
{
    QMetaObject::invokeMethod(
        &m_onThread, [&work] { RunGuarded(work); }, Qt::BlockingQueuedConnection);
}
