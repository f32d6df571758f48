/*
 * Alternates between handling pending events and sleeping 1 ms until enough ticks have passed, so
 * other handlers may run inside the call.
 */
#include "common/Delay.h"

#include "common/TickSource.h"

#include <QCoreApplication>
#include <QThread>

void DelayWithMessages(quint32 milliseconds)
{
    const TickSource &clock = TickSource::system();
    const quint32 start = clock.ticks();
    do {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    } while (ticksBetween(start, clock.ticks()) < milliseconds);
}
