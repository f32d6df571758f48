#pragma once

#include <QTimer>

#include <functional>

// Runs a handler of the event loop; an error that escapes it is logged as
// "ProcessExcept : <message>" and the program goes on.
void RunGuarded(const std::function<void()> &handler);

// Stops a timer for the life of a handler and starts it again on every way out, so that a tick
// never overlaps the next one and an error never leaves the timer off.
class TimerPause final
{
public:
    explicit TimerPause(QTimer &timer)
        : m_timer(timer)
    {
        m_timer.stop();
    }
    ~TimerPause() { m_timer.start(); }
    Q_DISABLE_COPY_MOVE(TimerPause)

private:
    QTimer &m_timer;
};
