#include "ops/Operations.h"

#include "common/AppVersion.h"
#include "common/Log.h"
#include "service/KeyService.h"

#include <QCoreApplication>
#include <QJsonArray>

Operations::Operations(KeyService &service, const QString &applicationFolder, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_version(GetAppVersionStr(QCoreApplication::applicationFilePath()))
    , m_log(applicationFolder, service.settings().reportDays())
    , m_endpoint([this](OpenMetricsWriter::Format format) { return metricsText(format); },
                 [this] { return statusJson(); })
{
    m_uptime.start();
    connect(&m_service, &KeyService::usage, this, [this](const UsageEvent &event) {
        m_log.record(event);
        m_metrics.noteUsage(event);
        m_exhaustion.note(event);
    });
    connect(&m_service.dispatcher(), &Dispatcher::requestHandled, this,
            [this](const ServiceStatus::Request &request) { m_metrics.noteRequest(request); });
    connect(&m_service.dispatcher(), &Dispatcher::storeWaited, this,
            [this](double seconds) { m_metrics.noteStoreWait(seconds); });
    connect(&m_exhaustion, &PoolExhaustion::exhausted, this, &Operations::notePoolExhausted);
}

void Operations::start()
{
    Settings &settings = m_service.settings();
    m_endpoint.start(settings.statusAddress(), settings.statusToken());
}

void Operations::stop()
{
    m_endpoint.stop();
    m_log.flush();
}

QList<ServiceMetrics::Pool> Operations::pools() const
{
    QList<ServiceMetrics::Pool> pools;
    for (const QString &gameType : CdKeys::GameTypes)
        pools.append({gameType, m_service.cdKeys().tally(gameType)});
    for (const QString &service : m_service.accounts().services())
        pools.append({service, m_service.accounts().tally(service)});
    return pools;
}

QByteArray Operations::metricsText(OpenMetricsWriter::Format format) const
{
    return m_metrics.page(format,
                          {pools(), qsizetype(m_service.queue().count()),
                           m_service.status().clientsAlive(), m_version,
                           m_service.status().endpoints(), m_newerVersion},
                          m_service.droppedMessages());
}

QJsonObject Operations::statusJson() const
{
    QJsonArray pools;
    for (const ServiceMetrics::Pool &pool : this->pools())
        pools.append(QJsonObject{{QStringLiteral("pool"), pool.name},
                                 {QStringLiteral("free"), pool.tally.free},
                                 {QStringLiteral("held"), pool.tally.held},
                                 {QStringLiteral("off"), pool.tally.off},
                                 {QStringLiteral("unreadable"), pool.tally.unreadable}});
    QJsonArray endpoints;
    for (const ServiceStatus::EndpointState &state : m_service.status().endpoints()) {
        QJsonObject endpoint{
            {QStringLiteral("endpoint"), ServiceStatus::endpointName(state.endpoint)},
            {QStringLiteral("port"), state.port},
            {QStringLiteral("listening"), state.listening}};
        if (!state.error.isEmpty())
            endpoint.insert(QStringLiteral("error"), state.error);
        endpoints.append(endpoint);
    }
    return {{QStringLiteral("version"), m_version},
            {QStringLiteral("uptime_seconds"), m_uptime.elapsed() / 1000},
            {QStringLiteral("pools"), pools},
            {QStringLiteral("endpoints"), endpoints},
            {QStringLiteral("clients_alive"), m_service.status().clientsAlive()},
            {QStringLiteral("queue_depth"), qint64(m_service.queue().count())}};
}

void Operations::notePoolExhausted(const QString &pool)
{
    const bool isKeyPool = CdKeys::GameTypes.contains(pool);
    const PoolTally tally =
        isKeyPool ? m_service.cdKeys().tally(pool) : m_service.accounts().tally(pool);
    const int available = tally.free + tally.held;
    DebugLog(
        QStringLiteral("Pool exhausted: %1, %2/%3 held").arg(pool).arg(tally.held).arg(available));
    Q_EMIT poolExhausted(pool, tally.held, available);
}
