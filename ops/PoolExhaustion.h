#pragma once

#include "store/UsageEvent.h"

#include <QHash>
#include <QObject>
#include <QStringList>

// Tells when a pool runs dry: at the first denial for a pool that had a free entry before. It
// re-arms once the pool shows a free entry again, by a hand-out from it or a release to it, so a
// denial storm makes one notice, and each new exhaustion one more.
class PoolExhaustion final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PoolExhaustion)

public:
    explicit PoolExhaustion(QObject *parent = nullptr);

    void note(const UsageEvent &event);
    // The pools dry now, as the denials named them.
    QStringList dryPools() const { return m_dry.values(); }

Q_SIGNALS:
    void exhausted(const QString &pool);

private:
    // The pools that denied since their last free entry, by their case-folded names.
    QHash<QString, QString> m_dry;
};
