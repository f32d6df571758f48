/*
 * Masks passwords for display and sorts pool entries into held, free and off.
 */
#include "store/OperatorView.h"

QString maskPassword(const QString &password)
{
    QString masked = password;
    for (qsizetype i = 1; i < masked.size(); i += 2)
        masked[i] = u'*';
    return masked;
}

void PoolTally::add(const QString &holderIp, bool enabled)
{
    // The holder decides first: a switched-off entry still in use counts as held.
    if (!holderIp.isEmpty())
        ++held;
    else if (enabled)
        ++free;
    else
        ++off;
}
