#pragma once

#include "ops/PoolExhaustion.h"
#include "ops/ReportLog.h"
#include "ops/ServiceMetrics.h"
#include "ops/ServiceState.h"
#include "ops/StatusEndpoint.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

class KeyService;

// What the operator and a scraper learn of the key service beyond the console: the usage report
// log, the "pool exhausted" notice, and the status endpoint with its metrics. It only listens to
// the service; nothing of it runs before a reply has left.
class Operations final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Operations)

public:
    // `applicationFolder` holds List.ini and cdset.ini; the report log goes beside them.
    Operations(KeyService &service, const QString &applicationFolder, QObject *parent = nullptr);

    // How often the files and endpoints are looked at for summaryChanged().
    static constexpr int WatchIntervalMs = 5000;

    // Opens the status endpoint as cdset.ini says, and starts watching the service's state.
    // Throws Error when the endpoint cannot listen.
    void start();
    void stop();

    // The page a scraper reads, in the format it asks for, and the same for scripts.
    QByteArray metricsText(OpenMetricsWriter::Format format) const;
    QJsonObject statusJson() const;
    ServiceState state() const;
    // The same without what costs a look at every pool (the counts, which a console of this
    // process has from its own store) and without version and uptime: a thing of microseconds,
    // asked for every second on the thread that answers the clients.
    ServiceState liveState() const;
    // A hand-out, release or denial kept in List.ini, by the service or by a console beside it:
    // into the report, the counters and the watch for dry pools.
    void noteUsage(const UsageEvent &event);
    // A version higher than the running one waits to be installed by the package manager.
    void noteNewerVersion(const QString &version) { m_newerVersion = version; }
    // The service's state in one line, as the service manager shows it: "Serving: 3 endpoints
    // listening", or what is wrong ("Cannot read /x/List.ini: Permission denied; multicast
    // endpoint down: …").
    QString summary() const;
    // Where the status endpoint listens; 0 while it does not.
    quint16 statusPort() const { return m_endpoint.port(); }

Q_SIGNALS:
    // A pool ran dry: `held` of its `available` entries are handed out (switched-off and unreadable
    // ones aside). Logged already.
    void poolExhausted(const QString &pool, int held, int available);
    // The summary() differs from the one before; looked at when started and every WatchIntervalMs.
    void summaryChanged(const QString &summary);

private:
    QList<ServiceMetrics::Pool> pools() const;
    void notePoolExhausted(const QString &pool);
    void watch();

    KeyService &m_service;
    const QString m_version;
    QString m_newerVersion; // empty: none known
    QElapsedTimer m_uptime;
    ReportLog m_log;
    ServiceMetrics m_metrics;
    PoolExhaustion m_exhaustion;
    QList<UsageEvent> m_recentDenials; // oldest first
    StatusEndpoint m_endpoint;
    QTimer m_watch;
    QString m_summary;
};
