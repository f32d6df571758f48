/*
 * Passes calls to the key service's objects on their own thread and relays their signals as this
 * link's. Only requestState expects an answer, which hops back the same way.
 */
#include "link/LocalService.h"

#include "common/TextEncoding.h"
#include "ops/Operations.h"
#include "service/KeyService.h"
#include "update/UpdateFlow.h"

LocalService::LocalService(KeyService &service, Operations &operations, UpdateFlow &updates,
                           QObject *parent)
    : ServiceLink(parent)
    , m_service(service)
    , m_operations(operations)
{
    connect(&operations, &Operations::poolExhausted, this, &ServiceLink::poolExhausted);
    connect(&updates, &UpdateFlow::gameListsChanged, this, &ServiceLink::gameListsChanged);
    connect(&updates, &UpdateFlow::updateNotice, this, &ServiceLink::updateNotice);
    connect(&updates, &UpdateFlow::newerVersionAvailable, this,
            &ServiceLink::newerVersionAvailable);
}

void LocalService::requestState()
{
    // If both objects share a thread, both calls run directly and stateArrived goes out before
    // requestState returns. Otherwise each is queued, and the state travels as a copy.
    QMetaObject::invokeMethod(&m_operations, [this] {
        const ServiceState state = m_operations.liveState();
        QMetaObject::invokeMethod(this, [this, state] { Q_EMIT stateArrived(state); });
    });
}

void LocalService::noteUsage(const UsageEvent &event)
{
    QMetaObject::invokeMethod(&m_operations, [this, event] { m_operations.noteUsage(event); });
}

bool LocalService::sendTest(const QString &message)
{
    QMetaObject::invokeMethod(&m_service, [this, message] {
        m_service.replies().Process_Ack_CdkeyInfo(message);
        m_service.datagrams().sendBroadcast(encodeCp949(message));
    });
    // Says that the test was handed over, not that it reached anyone.
    return true;
}
