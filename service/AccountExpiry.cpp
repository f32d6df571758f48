#include "service/AccountExpiry.h"

#include "common/Errors.h"
#include "common/Guarded.h"
#include "common/Log.h"
#include "store/Accounts.h"
#include "store/IniFile.h"

using namespace Qt::StringLiterals;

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
    RunGuarded([this] {
        // Never waiting on the event loop for another program's lock: the next pass releases
        // what this one could not.
        try {
            m_accounts.Check_TimeOut(IniFile::NoWait);
        } catch (const LockError &error) {
            DebugLog(u"Timer_Check_TimeOutTimer : %1; tried again at the next pass"_s.arg(
                error.message()));
        } catch (const FileError &) {
            // A file that cannot be read: logged once where it is watched; the next pass tries.
        }
    });
}
