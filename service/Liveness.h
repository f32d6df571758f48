#pragma once

#include "common/IniDocument.h"

#include <QHash>
#include <QObject>
#include <QTimer>

class Accounts;
class CdKeys;
class KeyList;
class TickSource;

// Watches the clients that said "alive": one that stays silent for more than 30 seconds loses
// every key and account it holds. Once the cafe's clients report alive, a holder that never does
// is no running client (its address may be made up): it loses what it holds when it has not
// asked for anything for "unconfirmed_hold_seconds" of cdset.ini.
class Liveness final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Liveness)

public:
    static constexpr quint32 SilenceLimitMs = 30000;
    static constexpr int CheckIntervalMs = 5000;

    Liveness(KeyList &list, CdKeys &cdKeys, Accounts &accounts, const TickSource &clock,
             QObject *parent = nullptr);

    // Notes the client's "alive" now, and starts the watch on the first one.
    void recordAlive(const QString &ip);
    // Notes a query of the client now; `handedOut` when it was given an entry. A client that
    // never said "alive" is watched as unconfirmed from its first hand-out on.
    void noteQuery(const QString &ip, bool handedOut);
    // The client gave back all it held.
    void noteReleased(const QString &ip) { m_unconfirmed.remove(ip); }
    // One check of every watched client; runs on each tick of the watch timer.
    void Timer_AliveTimer();

    QStringList watchedClients() const { return m_aliveTable.sectionNames(); }
    // Holders that never said "alive", watched for their silence since their last query.
    QStringList unconfirmedHolders() const { return m_unconfirmed.keys(); }
    bool isWatching() const { return m_timer.isActive(); }
    void stop() { m_timer.stop(); }

private:
    static const QString AliveTime;

    // Releases what the client holds, keeping another program's lock waiting for no one: a
    // release that could not be kept throws, and is tried at the next check.
    void release(const QString &ip);
    void releaseUnconfirmed();

    KeyList &m_list;
    CdKeys &m_cdKeys;
    Accounts &m_accounts;
    const TickSource &m_clock;
    IniDocument m_aliveTable;              // client IP -> "alivetime"; never saved
    QTimer m_timer;                        // Timer_Alive: its ticks run Timer_AliveTimer()
    QHash<QString, quint32> m_unconfirmed; // client IP -> tick of its last query
};
