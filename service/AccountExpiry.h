#pragma once

#include <QObject>
#include <QTimer>

class Accounts;

// Runs the account expiry pass once a minute. A pass that fails, or finds List.ini locked by
// another program, is logged and the next one still comes.
class AccountExpiry final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountExpiry)

public:
    static constexpr int IntervalMs = 60000;

    explicit AccountExpiry(Accounts &accounts, QObject *parent = nullptr);

    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }

    // One pass; runs on each tick of the timer.
    void Timer_Check_TimeOutTimer();

private:
    Accounts &m_accounts;
    QTimer m_timer; // Timer_Check_TimeOut: its ticks run Timer_Check_TimeOutTimer()
};
