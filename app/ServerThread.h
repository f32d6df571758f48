#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class Server;

// The server on a thread of its own, beside the console's: no widget work ever delays a reply.
// The server is built, started, stopped and destroyed on that thread; the console reaches it only
// by queued calls and signals (LocalService) and through the files of the store.
class ServerThread final
{
public:
    // As Server takes them; `selfUpdate` as UpdateFlow::setSelfUpdate.
    ServerThread(const QString &folder, const QString &programFile, bool selfUpdate);
    ~ServerThread();
    Q_DISABLE_COPY_MOVE(ServerThread)

    // Its pieces, to connect to; their calls belong to its thread.
    Server &server() { return *m_server; }

    // Each returns once the server's thread has done it. The server and its thread go with this
    // object.
    void start();
    void stop();
    void reload();

private:
    // Runs `work` on the server's thread and waits for it.
    void onServerThread(const std::function<void()> &work);

    QThread m_thread;
    QObject m_onThread; // the thread's events go to it
    std::unique_ptr<Server> m_server;
};
