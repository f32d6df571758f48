#pragma once

#include "common/SingleInstance.h"

#include <QObject>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// How a second start asks the running server to show its window: the server listens on a local
// socket named after its single-instance name, and the request is one short line. Like that name,
// the socket lives in Linux's abstract namespace, so a crash leaves no file behind. Both ends talk
// only to a process of their own user: another user can neither bring up the operator's window
// nor pose as the server.
class ShowRequests final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShowRequests)

public:
    explicit ShowRequests(QObject *parent = nullptr);

    // Starts taking requests; false, with errorString(), when the name is already taken.
    bool listen(const QString &name = SingleInstance::Name);
    QString errorString() const;

    // Asks the server that listens under the name to show its window, waiting at most the timeout
    // and without an event loop (a QCoreApplication must exist). True once the request has been
    // written; false at once when no process of this user listens.
    static bool send(const QString &name = SingleInstance::Name,
                     std::chrono::milliseconds timeout = std::chrono::seconds(1));

    // The local socket that a server of the name listens on.
    static QString socketName(const QString &name);

Q_SIGNALS:
    void showRequested();

private:
    void acceptPending();
    void readRequest(QLocalSocket *peer);

    QLocalServer *m_server = nullptr;
};
