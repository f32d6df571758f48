/*
 * Keeps running totals of what the service has done and renders them as one scrape page. The note
 * functions add to the totals as events happen; page() joins them with the momentary gauges and
 * the dropped-message counts its caller hands in. It is const and resets nothing, so the counters
 * keep rising from scrape to scrape and several scrapers do not disturb each other. As a family
 * must be written whole, page() gathers its samples in a list before one call to the writer.
 * Nothing here takes a lock, so notes and pages belong on the same thread.
 */
#include "ops/ServiceMetrics.h"

#include "ops/OpenMetrics.h"
#include "service/DroppedMessages.h"
#include "service/Protocol.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using Sample = OpenMetricsWriter::Sample;

// A command no client sends is one label, so that no client can grow the page.
const QString OtherCommand = u"other"_s;

} // namespace

void ServiceMetrics::noteRequest(const ServiceStatus::Request &request)
{
    // Two unknown commands, say "abc" and "xyz", both raise the count of "other".
    ++m_requests[Protocol::ClientCommands.contains(request.command) ? request.command
                                                                    : OtherCommand];
    m_durations.note(std::chrono::duration<double>(request.duration).count());
}

void ServiceMetrics::noteStoreWait(double seconds)
{
    m_storeWaits.note(seconds);
}

void ServiceMetrics::Histogram::note(double value)
{
    // Finds the first bound not below the value, so a value equal to a bound falls into that
    // bound's bucket, as le ("less or equal") demands. With bounds 0.1, 0.5 and 1, the value 0.5
    // goes to index 1, and 2 goes to index 3, the extra last count for values above the largest
    // bound. The bounds must ascend for this search, and counts must be one longer than bounds.
    const auto bucket = std::lower_bound(bounds.cbegin(), bounds.cend(), value);
    ++counts[bucket - bounds.cbegin()];
    sum += value;
}

void ServiceMetrics::noteUsage(const UsageEvent &event)
{
    // Hand-outs match neither branch and leave no count here; the held state of the pool gauge
    // shows them instead.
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
    // Starting from the counts so far keeps a pool that once denied on the page even when the
    // gauges do not list it, as while the store cannot be read.
    QMap<QString, quint64> denials = m_denials;
    for (const Pool &pool : gauges.pools) {
        const std::array<std::pair<QString, int>, 3> states{{
            {u"free"_s, pool.tally.free},
            {u"held"_s, pool.tally.held},
            {u"off"_s, pool.tally.off},
        }};
        for (const auto &[state, count] : states)
            entries.append({{{u"pool"_s, pool.name}, {u"state"_s, state}}, double(count)});
        // Every pool has its series from the start, so that a rate over it is defined.
        denials.insert(pool.name, m_denials.value(pool.name));
    }
    page.gauge(u"rolvan_pool_entries"_s, u"Entries of each pool by state."_s, entries);

    QList<Sample> requests;
    // Seeded like the denials: known commands appear with 0 before their first use, while "other"
    // appears only once something was counted under it.
    QMap<QString, quint64> requestCounts = m_requests;
    for (const QString &command : Protocol::ClientCommands)
        requestCounts.insert(command, m_requests.value(command));
    for (auto count = requestCounts.cbegin(); count != requestCounts.cend(); ++count)
        requests.append({{{u"command"_s, count.key()}}, double(count.value())});
    // Counter names are given without a suffix; the writer adds it, so the samples read
    // rolvan_requests_total.
    page.counter(u"rolvan_requests"_s, u"Client messages handled, by command."_s, requests);

    QList<Sample> denialSamples;
    for (auto count = denials.cbegin(); count != denials.cend(); ++count)
        denialSamples.append({{{u"pool"_s, count.key()}}, double(count.value())});
    page.counter(u"rolvan_denials"_s, u"Requests answered with none free, by pool."_s,
                 denialSamples);

    QList<Sample> releases;
    // Walks the fixed list of reasons rather than the map, so a reason that has not occurred yet
    // is written as 0.
    for (const UsageEvent::Reason reason : UsageEvent::ReleaseReasons)
        releases.append(
            {{{u"reason"_s, UsageEvent::reasonName(reason)}}, double(m_releases.value(reason))});
    page.counter(u"rolvan_releases"_s, u"Holdings that ended, by reason."_s, releases);

    QList<Sample> drops;
    for (std::size_t i = 0; i < DroppedMessages::ReasonCount; ++i) {
        // The cast relies on the reasons being numbered from 0 to ReasonCount - 1 without gaps.
        const auto reason = DroppedMessages::Reason(i);
        drops.append(
            {{{u"reason"_s, DroppedMessages::name(reason)}}, double(dropped.count(reason))});
    }
    page.counter(u"rolvan_messages_dropped"_s, u"Messages thrown away unhandled, by reason."_s,
                 drops);

    QList<Sample> pairs;
    for (auto pair = gauges.freePairs.cbegin(); pair != gauges.freePairs.cend(); ++pair)
        pairs.append({{{u"pair"_s, pair.key()}}, double(pair.value())});
    page.gauge(u"rolvan_pairs_free"_s,
               u"CD-key pairs that can be handed out, by the pair's base pool."_s, pairs);

    // One sample with an empty label list, which the writer prints without braces.
    page.gauge(u"rolvan_queue_depth"_s, u"Messages waiting in the receive queue."_s,
               {{{}, double(gauges.queueDepth)}});
    page.gauge(u"rolvan_clients_alive"_s,
               u"Clients that sent a heartbeat and are not yet found silent."_s,
               {{{}, double(gauges.clientsAlive)}});

    // One pass fills two lists, because the samples of the two families must not be mixed on the
    // page.
    QList<Sample> endpointsUp;
    QList<Sample> endpointErrors;
    for (const ServiceStatus::EndpointState &state : gauges.endpoints) {
        const OpenMetricsWriter::Labels endpoint{
            {u"endpoint"_s, ServiceStatus::endpointName(state.endpoint)}};
        endpointsUp.append({endpoint, state.listening ? 1.0 : 0.0});
        endpointErrors.append({endpoint, double(state.failures)});
    }
    page.gauge(u"rolvan_endpoint_up"_s,
               u"Whether the endpoint listens (1) or waits to be opened (0)."_s, endpointsUp);
    page.counter(u"rolvan_endpoint_errors"_s,
                 u"Openings of the endpoint that failed, each tried again."_s, endpointErrors);

    // The counts go in as kept, one per bucket; histogram() does the adding up, so they must not
    // be cumulative already.
    page.histogram(u"rolvan_request_duration_seconds"_s,
                   u"Time from a message's arrival to its replies sent."_s, m_durations.bounds,
                   {{{}, m_durations.counts, m_durations.sum}});
    page.histogram(u"rolvan_store_lock_wait_seconds"_s,
                   u"Waits of the request handling for the lock of List.ini that "
                   "another program held."_s,
                   m_storeWaits.bounds, {{{}, m_storeWaits.counts, m_storeWaits.sum}});

    page.gauge(u"rolvan_store_readable"_s,
               u"Whether List.ini and cdset.ini can be read and List.ini written (1) or not (0)."_s,
               {{{}, gauges.storeReadable ? 1.0 : 0.0}});
    page.gauge(u"rolvan_report_writable"_s,
               u"Whether the usage report's last write succeeded (1) or failed (0)."_s,
               {{{}, gauges.reportWritable ? 1.0 : 0.0}});

    // Tells only whether a version waits; the version's name does not reach the page.
    page.gauge(u"rolvan_update_available"_s,
               u"Whether a newer version waits for the package manager (1) or not."_s,
               {{{}, gauges.newerVersion.isEmpty() ? 0.0 : 1.0}});

    // The version is text, so it travels as a label on a sample whose value is 1.
    page.info(u"rolvan_build"_s, u"The server's version."_s, {{u"version"_s, gauges.version}});
    return page.text();
}
