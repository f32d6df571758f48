/*
 * Collects what the key service does and offers it as report lines, counters, a dry-pool notice, a
 * one-line summary and a status snapshot. Events are pushed in through the signals connected in
 * the constructor, and noteUsage() spreads each usage event over the log, the metrics and the
 * exhaustion watch. Readers pull instead: the endpoint's two callbacks build their page from the
 * service's state when called. File trouble is remembered by storeHealth(), where check() looks
 * anew and problems() repeats the last finding, so fresh answers need check() first. start() sets
 * the timer and endpoint going, and stop() ends both before flushing the log.
 */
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
    // Uptime counts from construction, not from start().
    m_uptime.start();
    connect(&m_service, &KeyService::usage, this, &Operations::noteUsage);
    connect(&m_service.dispatcher(), &Dispatcher::requestHandled, this,
            [this](const ServiceStatus::Request &request) { m_metrics.noteRequest(request); });
    connect(&m_service.dispatcher(), &Dispatcher::storeWaited, this,
            [this](double seconds) { m_metrics.noteStoreWait(seconds); });
    connect(&m_exhaustion, &PoolExhaustion::exhausted, this, &Operations::notePoolExhausted);
    m_watch.setInterval(WatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &Operations::watch);
}

void Operations::start()
{
    m_watch.start();
    // Looks at once instead of after the first interval. m_summary is still empty at the first
    // start, so this look emits summaryChanged() with the opening line.
    watch();
    Settings &settings = m_service.settings();
    m_endpoint.start(settings.statusAddress(), settings.statusToken());
}

void Operations::stop()
{
    m_watch.stop();
    m_endpoint.stop();
    // Blocks until the log's writer thread has written what was gathered, so that the last events
    // before the stop are not left in memory.
    m_log.flush();
}

QList<ServiceMetrics::Pool> Operations::pools() const
{
    // Counted only while the store can be read; its state says why not.
    if (!m_service.list().readable())
        return {};
    QList<ServiceMetrics::Pool> pools;
    for (const QString &gameType : CdKeys::GameTypes)
        pools.append({gameType, m_service.cdKeys().tally(gameType)});
    for (const QString &service : m_service.accounts().services())
        pools.append({service, m_service.accounts().tally(service)});
    return pools;
}

QByteArray Operations::metricsText(OpenMetricsWriter::Format format) const
{
    // Looks at the files now rather than up to WatchIntervalMs ago; an empty result means no
    // problem was found.
    const bool storeReadable = m_service.storeHealth().check().isEmpty();
    // While the list cannot be read the pairs stay on the page with 0 free, whereas pools() leaves
    // its pools out altogether.
    QMap<QString, int> freePairs;
    for (const QString &type : CdKeys::PairTypes)
        freePairs.insert(
            type, m_service.list().readable() ? m_service.cdKeys().pairTally(type).free() : 0);
    // The values are matched to the gauges by position, so their order here must follow the
    // declaration.
    return m_metrics.page(format,
                          {pools(), freePairs, qsizetype(m_service.queue().count()),
                           m_service.status().clientsAlive(), m_version,
                           m_service.status().endpoints(), m_newerVersion, storeReadable,
                           m_log.problem().isEmpty()},
                          m_service.droppedMessages());
}

void Operations::noteUsage(const UsageEvent &event)
{
    m_log.record(event);
    m_metrics.noteUsage(event);
    // Can emit exhausted() at once and so run notePoolExhausted() before the lines below. A direct
    // listener that asks for liveState() then finds the pool among the dry ones, but not yet this
    // denial among the recent ones.
    m_exhaustion.note(event);
    if (event.kind == UsageEvent::Kind::Denial) {
        // Dropping the oldest before appending keeps the list at RecentDenials entries at most.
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
    // The full count is kept beside the list, which is cut to ShownMulticastPcs names below.
    state.multicastPcCount = multicastPcs.size();
    state.multicastPcs =
        multicastPcs.first(std::min(multicastPcs.size(), ServiceState::ShownMulticastPcs));
    state.requestsInLastMinute = status.requestsInLastMinute();
    state.lastRequest = status.lastRequest();
    state.queueDepth = qint64(m_service.queue().count());
    state.exhausted = m_exhaustion.dryPools();
    state.recentDenials = m_recentDenials;
    // As the last look found them: a look costs system calls, this is asked for every second.
    state.fileProblems = m_service.storeHealth().problems();
    // Set before the report log's problem is added, so that a failing report does not make the
    // store look unreadable.
    state.storeReadable = state.fileProblems.isEmpty();
    if (const QString report = m_log.problem(); !report.isEmpty())
        state.fileProblems.append(report);
    return state;
}

ServiceState Operations::state() const
{
    // liveState() only repeats the last finding, so the look has to come first.
    m_service.storeHealth().check();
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

QString Operations::summary() const
{
    QStringList problems = m_service.storeHealth().problems();
    if (const QString report = m_log.problem(); !report.isEmpty())
        problems.append(report);
    int listening = 0;
    for (const ServiceStatus::EndpointState &endpoint : m_service.status().endpoints()) {
        // An endpoint that neither listens nor has an error is left out of both the count and the
        // problems.
        if (endpoint.listening)
            ++listening;
        else if (!endpoint.error.isEmpty())
            problems.append(u"%1 endpoint down: %2"_s.arg(
                ServiceStatus::endpointName(endpoint.endpoint), endpoint.error));
    }
    if (problems.isEmpty())
        return u"Serving: %1 endpoints listening"_s.arg(listening);
    QString line = problems.join(u"; "_s);
    line[0] = line[0].toUpper();
    return line;
}

void Operations::watch()
{
    m_service.storeHealth().check();
    // Compared with the last line sent, so a lasting problem is announced once and not at every
    // tick.
    if (QString now = summary(); now != m_summary) {
        m_summary = std::move(now);
        Q_EMIT summaryChanged(m_summary);
    }
}

void Operations::notePoolExhausted(const QString &pool)
{
    // A name that is not among the game types is taken for an account service.
    const bool isKeyPool = CdKeys::GameTypes.contains(pool);
    const PoolTally tally =
        isKeyPool ? m_service.cdKeys().tally(pool) : m_service.accounts().tally(pool);
    // Entries switched off are not counted: with 0 free, 12 held and 3 off, the notice says 12 of
    // 12.
    const int available = tally.free + tally.held;
    DebugLog(u"Pool exhausted: %1, %2/%3 held"_s.arg(pool).arg(tally.held).arg(available));
    Q_EMIT poolExhausted(pool, tally.held, available);
}
