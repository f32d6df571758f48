#include "ops/ServiceMetrics.h"

#include "ops/OpenMetrics.h"
#include "service/DroppedMessages.h"
#include "service/Protocol.h"

#include <algorithm>

namespace {

using Sample = OpenMetricsWriter::Sample;

// The commands a client sends; anything else is one label, so that no client can grow the page.
const QStringList KnownCommands{
    Protocol::Command::QueryCdkey, Protocol::Command::QueryLoginId,   Protocol::Command::ClearCdkey,
    Protocol::Command::Alive,      Protocol::Command::QueryCdkeyList,
};
const QString OtherCommand = QStringLiteral("other");

} // namespace

void ServiceMetrics::noteRequest(const ServiceStatus::Request &request)
{
    ++m_requests[KnownCommands.contains(request.command) ? request.command : OtherCommand];
    m_durations.note(std::chrono::duration<double>(request.duration).count());
}

void ServiceMetrics::noteStoreWait(double seconds)
{
    m_storeWaits.note(seconds);
}

void ServiceMetrics::Histogram::note(double value)
{
    const auto bucket = std::lower_bound(bounds.cbegin(), bounds.cend(), value);
    ++counts[bucket - bounds.cbegin()];
    sum += value;
}

void ServiceMetrics::noteUsage(const UsageEvent &event)
{
    if (event.kind == UsageEvent::Kind::Denial)
        ++m_denials[event.pool];
    else if (event.kind == UsageEvent::Kind::Release)
        ++m_releases[event.reason];
}

QByteArray ServiceMetrics::page(OpenMetricsWriter::Format format, const Gauges &gauges,
                                const DroppedMessages &dropped) const
{
    OpenMetricsWriter page(format);

    QList<Sample> entries;
    QMap<QString, quint64> denials = m_denials;
    for (const Pool &pool : gauges.pools) {
        const std::array<std::pair<QString, int>, 3> states{{
            {QStringLiteral("free"), pool.tally.free},
            {QStringLiteral("held"), pool.tally.held},
            {QStringLiteral("off"), pool.tally.off},
        }};
        for (const auto &[state, count] : states)
            entries.append({{{QStringLiteral("pool"), pool.name}, {QStringLiteral("state"), state}},
                            double(count)});
        // Every pool has its series from the start, so that a rate over it is defined.
        denials.insert(pool.name, m_denials.value(pool.name));
    }
    page.gauge(QStringLiteral("rolvan_pool_entries"),
               QStringLiteral("Entries of each pool by state."), entries);

    QList<Sample> requests;
    QMap<QString, quint64> requestCounts = m_requests;
    for (const QString &command : KnownCommands)
        requestCounts.insert(command, m_requests.value(command));
    for (auto count = requestCounts.cbegin(); count != requestCounts.cend(); ++count)
        requests.append({{{QStringLiteral("command"), count.key()}}, double(count.value())});
    page.counter(QStringLiteral("rolvan_requests"),
                 QStringLiteral("Client messages handled, by command."), requests);

    QList<Sample> denialSamples;
    for (auto count = denials.cbegin(); count != denials.cend(); ++count)
        denialSamples.append({{{QStringLiteral("pool"), count.key()}}, double(count.value())});
    page.counter(QStringLiteral("rolvan_denials"),
                 QStringLiteral("Requests answered with none free, by pool."), denialSamples);

    QList<Sample> releases;
    for (const UsageEvent::Reason reason : UsageEvent::ReleaseReasons)
        releases.append({{{QStringLiteral("reason"), UsageEvent::reasonName(reason)}},
                         double(m_releases.value(reason))});
    page.counter(QStringLiteral("rolvan_releases"),
                 QStringLiteral("Holdings that ended, by reason."), releases);

    QList<Sample> drops;
    for (std::size_t i = 0; i < DroppedMessages::ReasonCount; ++i) {
        const auto reason = DroppedMessages::Reason(i);
        drops.append({{{QStringLiteral("reason"), DroppedMessages::name(reason)}},
                      double(dropped.count(reason))});
    }
    page.counter(QStringLiteral("rolvan_messages_dropped"),
                 QStringLiteral("Messages thrown away unhandled, by reason."), drops);

    QList<Sample> pairs;
    for (auto pair = gauges.freePairs.cbegin(); pair != gauges.freePairs.cend(); ++pair)
        pairs.append({{{QStringLiteral("pair"), pair.key()}}, double(pair.value())});
    page.gauge(QStringLiteral("rolvan_pairs_free"),
               QStringLiteral("CD-key pairs that can be handed out, by the pair's base pool."),
               pairs);

    page.gauge(QStringLiteral("rolvan_queue_depth"),
               QStringLiteral("Messages waiting in the receive queue."),
               {{{}, double(gauges.queueDepth)}});
    page.gauge(QStringLiteral("rolvan_clients_alive"),
               QStringLiteral("Clients that sent a heartbeat and are not yet found silent."),
               {{{}, double(gauges.clientsAlive)}});

    QList<Sample> endpointsUp;
    QList<Sample> endpointErrors;
    for (const ServiceStatus::EndpointState &state : gauges.endpoints) {
        const OpenMetricsWriter::Labels endpoint{
            {QStringLiteral("endpoint"), ServiceStatus::endpointName(state.endpoint)}};
        endpointsUp.append({endpoint, state.listening ? 1.0 : 0.0});
        endpointErrors.append({endpoint, double(state.failures)});
    }
    page.gauge(QStringLiteral("rolvan_endpoint_up"),
               QStringLiteral("Whether the endpoint listens (1) or waits to be opened (0)."),
               endpointsUp);
    page.counter(QStringLiteral("rolvan_endpoint_errors"),
                 QStringLiteral("Openings of the endpoint that failed, each tried again."),
                 endpointErrors);

    page.histogram(QStringLiteral("rolvan_request_duration_seconds"),
                   QStringLiteral("Time from a message's arrival to its replies sent."),
                   m_durations.bounds, {{{}, m_durations.counts, m_durations.sum}});
    page.histogram(QStringLiteral("rolvan_store_lock_wait_seconds"),
                   QStringLiteral("Waits of the request handling for the lock of List.ini that "
                                  "another program held."),
                   m_storeWaits.bounds, {{{}, m_storeWaits.counts, m_storeWaits.sum}});

    page.gauge(QStringLiteral("rolvan_update_available"),
               QStringLiteral("Whether a newer version waits for the package manager (1) or not."),
               {{{}, gauges.newerVersion.isEmpty() ? 0.0 : 1.0}});

    page.info(QStringLiteral("rolvan_build"), QStringLiteral("The server's version."),
              {{QStringLiteral("version"), gauges.version}});
    return page.text();
}
