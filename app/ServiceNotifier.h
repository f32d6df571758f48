#pragma once

#include <QObject>
#include <QTimer>

// Tells the service manager how the server is doing: ready once its store is read and its
// endpoints listen or are being retried, alive while its event loop turns, stopping on shutdown.
// Through systemd's notification socket when systemd runs the server (NOTIFY_SOCKET set), and
// nothing otherwise: the one file to replace on a system with another service manager.
class ServiceNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceNotifier)

public:
    explicit ServiceNotifier(QObject *parent = nullptr);

    // READY=1; when the manager watches the server, the keep-alives start: twice per period, from
    // the event loop, so that a loop that stops turning is noticed and the server restarted.
    void ready();
    // STATUS=: the service's state in one line, which `systemctl status` shows.
    void status(const QString &text);
    // STOPPING=1, and no keep-alive after it.
    void stopping();

private:
    QTimer m_keepAlive;
};
