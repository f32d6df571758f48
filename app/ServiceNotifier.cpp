/*
 * Passes the server's state to systemd as sd_notify messages; the keep-alive timer, connected at
 * construction, ticks only once ready() finds the watchdog enabled.
 */
#include "app/ServiceNotifier.h"

#include <chrono>
#include <systemd/sd-daemon.h>

ServiceNotifier::ServiceNotifier(QObject *parent)
    : QObject(parent)
{
    connect(&m_keepAlive, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
}

void ServiceNotifier::ready()
{
    sd_notify(0, "READY=1");
    uint64_t period = 0;
    if (sd_watchdog_enabled(0, &period) > 0) {
        // The period is in microseconds: 30000000 gives a keep-alive each 15000 ms, leaving half a
        // period for a delayed one.
        m_keepAlive.start(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::microseconds(period) / 2));
    }
}

void ServiceNotifier::status(const QString &text)
{
    // One line: a line break would end the assignment early.
    QString line = text;
    line.replace(u'\n', u' ');
    const QByteArray message = "STATUS=" + line.toUtf8();
    sd_notify(0, message.constData());
}

void ServiceNotifier::stopping()
{
    m_keepAlive.stop();
    sd_notify(0, "STOPPING=1");
}
