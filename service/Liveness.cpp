/*
 * Takes keys and accounts back from clients that have fallen silent. recordAlive() stamps a client
 * in the alive table and starts the timer, while noteQuery() only fills the unconfirmed table, so
 * the timer does not run before a first alive message. Each tick walks the alive table and then
 * the unconfirmed holders. In both, a client is removed only after release() has returned, so a
 * throw keeps it listed.
 */
#include "service/Liveness.h"

#include "common/Guarded.h"
#include "common/Log.h"
#include "common/TickSource.h"
#include "store/Accounts.h"
#include "store/CdKeys.h"
#include "store/KeyList.h"
#include "store/Settings.h"

using namespace Qt::StringLiterals;

const QString Liveness::AliveTime = u"alivetime"_s;

Liveness::Liveness(KeyList &list, CdKeys &cdKeys, Accounts &accounts, const TickSource &clock,
                   QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_cdKeys(cdKeys)
    , m_accounts(accounts)
    , m_clock(clock)
{
    m_timer.setInterval(CheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &Liveness::Timer_AliveTimer);
}

void Liveness::recordAlive(const QString &ip)
{
    m_aliveTable.setValue(ip, AliveTime, QString::number(m_clock.ticks()));
    m_unconfirmed.remove(ip);
    if (!m_timer.isActive())
        m_timer.start();
}

void Liveness::noteQuery(const QString &ip, bool handedOut)
{
    // A query that was given no entry only refreshes a client already listed as unconfirmed; it
    // does not add a new one. Clients in the alive table are left to their alive stamps.
    if ((handedOut || m_unconfirmed.contains(ip)) && !m_aliveTable.hasSection(ip))
        m_unconfirmed.insert(ip, m_clock.ticks());
}

void Liveness::release(const QString &ip)
{
    m_list.transaction(
        [&] {
            m_cdKeys.Clear_All_Key(ip, UsageEvent::Reason::ClientSilent);
            m_accounts.releaseEverythingOf(ip, UsageEvent::Reason::ClientSilent);
        },
        IniFile::NoWait);
}

void Liveness::releaseUnconfirmed()
{
    const qint32 holdSeconds = m_list.settings().unconfirmedHoldSeconds();
    if (holdSeconds <= 0)
        return;
    const quint32 now = m_clock.ticks();
    for (auto it = m_unconfirmed.begin(); it != m_unconfirmed.end();) {
        const quint32 silent = ticksBetween(*it, now);
        // The limit itself still counts as in time: with a hold of 60 s, 60000 ms keeps the entry
        // and 60001 ms releases it.
        if (silent <= quint32(holdSeconds) * 1000) {
            ++it;
            continue;
        }
        release(it.key());
        DebugLog(u"login Id 초기화 : %1 never said alive and asked for nothing for %2 s "
                 "(unconfirmed_hold_seconds)"_s.arg(it.key())
                     .arg(silent / 1000));
        it = m_unconfirmed.erase(it);
    }
}

void Liveness::Timer_AliveTimer()
{
    const TimerPause pause(m_timer);
    // Silent clients stay in the table until their holdings can be released.
    if (!m_list.readable())
        return;
    RunGuarded([this] {
        const QStringList clients = m_aliveTable.sectionNames();
        for (const QString &ip : clients) {
            const quint32 stamp = m_aliveTable.value(ip, AliveTime).toUInt();
            const quint32 elapsed = ticksBetween(stamp, m_clock.ticks());
            // Signed arithmetic lets the logged remainder go negative: 31000 ms of silence gives
            // (30000 - 31000) / 1000 = -1, where an unsigned subtraction would wrap.
            const qint64 remaining = (qint64(SilenceLimitMs) - qint64(elapsed)) / 1000;
            if (elapsed <= SilenceLimitMs) {
                // Every PC every 5 s: a step.
                if (isDebugLevel())
                    DebugLog(u"초기화 남은 시간 : %1, %2 (초)"_s.arg(ip).arg(remaining));
                continue;
            }
            // A client whose release could not be kept stays in the table and goes at the next
            // check.
            release(ip);
            m_aliveTable.removeSection(ip);
            DebugLog(u"login Id 초기화 : %1, %2 (초)"_s.arg(ip).arg(remaining));
        }
        releaseUnconfirmed();
    });
}
