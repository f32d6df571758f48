#include "ops/Operations.h"

#include "common/AppVersion.h"
#include "common/Log.h"
#include "service/KeyService.h"

#include <QCoreApplication>

#include <algorithm>

using namespace Qt::StringLiterals;

Operations::Operations(KeyService &service, const QString &applicationFolder, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_version(GetAppVersionStr(QCoreApplication::applicationFilePath()))
    , m_log(applicationFolder, service.settings().reportDays())
    , m_endpoint([this](OpenMetricsWriter::Format format) { return metricsText(format); },
                 [this] { return statusJson(); })
{
    m_uptime.start();
    connect(&m_service, &KeyService::usage, this, &Operations::noteUsage);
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
    QMap<QString, int> freePairs;
    for (const QString &type : CdKeys::PairTypes)
        freePairs.insert(type, m_service.cdKeys().pairTally(type).free());
    return m_metrics.page(format,
                          {pools(), freePairs, qsizetype(m_service.queue().count()),
                           m_service.status().clientsAlive(), m_version,
                           m_service.status().endpoints(), m_newerVersion},
                          m_service.droppedMessages());
}

void Operations::noteUsage(const UsageEvent &event)
{
    m_log.record(event);
    m_metrics.noteUsage(event);
    m_exhaustion.note(event);
    if (event.kind == UsageEvent::Kind::Denial) {
        if (m_recentDenials.size() == ServiceState::RecentDenials)
            m_recentDenials.removeFirst();
        m_recentDenials.append(event);
    }
}

ServiceState Operations::liveState() const
{
    const ServiceStatus &status = m_service.status();
    ServiceState state;
    state.endpoints = status.endpoints();
    state.clientsAlive = status.clientsAlive();
    const QStringList multicastPcs = m_service.multicastPcs();
    state.multicastPcCount = multicastPcs.size();
    state.multicastPcs =
        multicastPcs.first(std::min(multicastPcs.size(), ServiceState::ShownMulticastPcs));
    state.requestsInLastMinute = status.requestsInLastMinute();
    state.lastRequest = status.lastRequest();
    state.queueDepth = qint64(m_service.queue().count());
    state.exhausted = m_exhaustion.dryPools();
    state.recentDenials = m_recentDenials;
    return state;
}

ServiceState Operations::state() const
{
    ServiceState state = liveState();
    state.version = m_version;
    state.uptimeSeconds = m_uptime.elapsed() / 1000;
    state.pools = pools();
    return state;
}

QJsonObject Operations::statusJson() const
{
    return state().toJson();
}

void Operations::notePoolExhausted(const QString &pool)
{
    const bool isKeyPool = CdKeys::GameTypes.contains(pool);
    const PoolTally tally =
        isKeyPool ? m_service.cdKeys().tally(pool) : m_service.accounts().tally(pool);
    const int available = tally.free + tally.held;
    DebugLog(u"Pool exhausted: %1, %2/%3 held"_s.arg(pool).arg(tally.held).arg(available));
    Q_EMIT poolExhausted(pool, tally.held, available);
}
