#include "ops/PoolExhaustion.h"

PoolExhaustion::PoolExhaustion(QObject *parent)
    : QObject(parent)
{}

void PoolExhaustion::note(const UsageEvent &event)
{
    // Hand-outs and releases are the busy case: they cost nothing while no pool is dry.
    if (event.kind != UsageEvent::Kind::Denial) {
        if (!m_dry.isEmpty())
            m_dry.remove(event.pool.toCaseFolded());
        return;
    }
    const QString pool = event.pool.toCaseFolded();
    if (m_dry.contains(pool))
        return;
    m_dry.insert(pool, event.pool);
    Q_EMIT exhausted(event.pool);
}
