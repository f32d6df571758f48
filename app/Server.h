#pragma once

#include "app/ServiceNotifier.h"
#include "ops/Operations.h"
#include "service/KeyService.h"
#include "update/UpdateFlow.h"

#include <QObject>

// The server of one installation, with no widget in it: the key service on the files of its
// folder, the operations (report, status endpoint, metrics) and the update flow. It starts and
// stops them in their order. The headless program runs it alone; the window program gives its
// pieces to the console, which shows them.
class Server final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Server)

public:
    // `folder` holds List.ini and cdset.ini; `programFile` is the program a self-update replaces.
    // The updater left in the folder by an earlier self-update goes: it has done its work.
    Server(const QString &folder, const QString &programFile, QObject *parent = nullptr);
    ~Server() override;

    // A step that fails is logged ("ProcessExcept : ") and the steps after it still run. Then the
    // service manager hears that the server is ready: its store is read and each endpoint
    // listens or is being retried.
    void start();
    // The service manager hears that the server stops; then the operations stop, then the
    // service: nothing receives once the queue goes.
    void stop();
    // SIGHUP: what the server keeps of cdset.ini beyond a request (the log level) is read again.
    void reload();

    KeyService &service() { return m_service; }
    Operations &operations() { return m_operations; }
    UpdateFlow &updates() { return m_updates; }

private:
    KeyService m_service;
    Operations m_operations;
    UpdateFlow m_updates;
    ServiceNotifier m_notifier;
    bool m_started = false;
};
