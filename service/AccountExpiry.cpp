#include "service/AccountExpiry.h"

#include "common/Guarded.h"
#include "store/Accounts.h"

AccountExpiry::AccountExpiry(Accounts &accounts, QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
{
    m_timer.setInterval(IntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AccountExpiry::Timer_Check_TimeOutTimer);
}

void AccountExpiry::Timer_Check_TimeOutTimer()
{
    const TimerPause pause(m_timer);
    RunGuarded([this] { m_accounts.Check_TimeOut(); });
}
