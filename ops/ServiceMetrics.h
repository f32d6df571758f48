#pragma once

#include "ops/OpenMetrics.h"
#include "service/ServiceStatus.h"
#include "store/OperatorView.h"
#include "store/UsageEvent.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <array>

class DroppedMessages;

// The counters and the request-time histogram of the metrics page, fed by the service's requests
// and usage events. Noting costs a map lookup and an add: it sits on the request path.
class ServiceMetrics final
{
public:
    // Upper bounds of the request-time buckets, in seconds: the LAN answers in milliseconds, a
    // commit of a large List.ini takes a tenth of a second.
    static constexpr std::array<double, 12> DurationBuckets{
        0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5};
    // Upper bounds of the buckets of waits for the store's lock, in seconds: a commit of another
    // program takes milliseconds, an operator's paused rolvan-admin minutes.
    static constexpr std::array<double, 9> StoreWaitBuckets{0.1, 0.5, 1, 2.5, 5, 10, 30, 60, 300};

    struct Pool
    {
        QString name;
        PoolTally tally;
    };
    // What is read at the moment of a scrape.
    struct Gauges
    {
        QList<Pool> pools;
        QMap<QString, int> freePairs; // by the pair's base type
        qsizetype queueDepth = 0;
        int clientsAlive = 0;
        QString version;
        QList<ServiceStatus::EndpointState> endpoints;
        QString newerVersion; // waiting for the package manager; empty: none known
        bool storeReadable = true;
        bool reportWritable = true;
    };

    void noteRequest(const ServiceStatus::Request &request);
    void noteUsage(const UsageEvent &event);
    // The dispatcher could use the store again after waiting `seconds` for its lock.
    void noteStoreWait(double seconds);

    // The page of the counters, `gauges` and the messages dropped, in `format`.
    QByteArray page(OpenMetricsWriter::Format format, const Gauges &gauges,
                    const DroppedMessages &dropped) const;

private:
    QMap<QString, quint64>
        m_requests;                   // by command; commands no client should send count as "other"
    QMap<QString, quint64> m_denials; // by pool
    QMap<UsageEvent::Reason, quint64> m_releases;
    // Observations by bucket, the last above the largest bound, and their sum.
    struct Histogram
    {
        QList<double> bounds;
        QList<quint64> counts = QList<quint64>(bounds.size() + 1);
        double sum = 0;
        void note(double value);
    };
    Histogram m_durations{{DurationBuckets.cbegin(), DurationBuckets.cend()}};
    Histogram m_storeWaits{{StoreWaitBuckets.cbegin(), StoreWaitBuckets.cend()}};
};
