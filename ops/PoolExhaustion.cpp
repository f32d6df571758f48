#include "ops/PoolExhaustion.h"

PoolExhaustion::PoolExhaustion(QObject *parent)
    : QObject(parent)
{}

void PoolExhaustion::note(const UsageEvent &event)
{
    const QString pool = event.pool.toCaseFolded();
    if (event.kind != UsageEvent::Kind::Denial) {
        m_dry.remove(pool);
        return;
    }
    if (m_dry.contains(pool))
        return;
    m_dry.insert(pool);
    Q_EMIT exhausted(event.pool);
}
