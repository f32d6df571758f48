#pragma once

#include "common/IniDocument.h"

#include <QObject>
#include <QTimer>

class Accounts;
class CdKeys;
class KeyList;
class TickSource;

// Watches the clients that said "alive": one that stays silent for more than 30 seconds loses
// every key and account it holds. Clients that never said "alive" are not watched.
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
    // One check of every watched client; runs on each tick of the watch timer.
    void Timer_AliveTimer();

    QStringList watchedClients() const { return m_aliveTable.sectionNames(); }
    bool isWatching() const { return m_timer.isActive(); }
    void stop() { m_timer.stop(); }

private:
    static const QString AliveTime;

    KeyList &m_list;
    CdKeys &m_cdKeys;
    Accounts &m_accounts;
    const TickSource &m_clock;
    IniDocument m_aliveTable; // client IP -> "alivetime"; never saved
    QTimer m_timer;           // Timer_Alive: its ticks run Timer_AliveTimer()
};
