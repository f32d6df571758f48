#include "app/ServerThread.h"

#include "app/Server.h"
#include "common/Guarded.h"

#include <openssl/crypto.h>

using namespace Qt::StringLiterals;

ServerThread::ServerThread(const QString &folder, const QString &programFile, bool selfUpdate)
{
    m_thread.setObjectName(u"server"_s);
    m_onThread.moveToThread(&m_thread);
    m_thread.start();
    onServerThread([&] {
        m_server = std::make_unique<Server>(folder, programFile);
        m_server->updates().setSelfUpdate(selfUpdate);
    });
}

ServerThread::~ServerThread()
{
    onServerThread([this] {
        m_server.reset();
        // Qt's TLS backend, loaded by the first WebSocket connection, leaves OpenSSL state on this
        // thread. wait() returns before the thread's own destructors free it, so the program
        // could end first and leave it behind: it goes now.
        OPENSSL_thread_stop();
    });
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

void ServerThread::reload()
{
    onServerThread([this] { m_server->reload(); });
}

void ServerThread::onServerThread(const std::function<void()> &work)
{
    QMetaObject::invokeMethod(
        &m_onThread, [&work] { RunGuarded(work); }, Qt::BlockingQueuedConnection);
}
