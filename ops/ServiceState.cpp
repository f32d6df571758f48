/*
 * Turns a ServiceState into the JSON of the status page and reads such JSON back. toJson and
 * fromJson pass pools, endpoints and the last request to paired helpers that share their keys, and
 * denials to UsageEvent's own pair, so a key has to change on both sides at once. Reading gives up
 * on the whole document only at its first check; after that it drops single endpoints or denials
 * it cannot interpret and keeps the rest.
 */
#include "ops/ServiceState.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

QJsonObject poolJson(const ServiceMetrics::Pool &pool)
{
    return {{u"pool"_s, pool.name},
            {u"free"_s, pool.tally.free},
            {u"held"_s, pool.tally.held},
            {u"off"_s, pool.tally.off},
            {u"unreadable"_s, pool.tally.unreadable}};
}

// Qt's toInt() gives 0 for a missing or non-numeric value, so an incomplete entry still becomes a
// pool with zeros in the gaps, where an unknown endpoint would be dropped.
ServiceMetrics::Pool poolFromJson(const QJsonObject &json)
{
    PoolTally tally;
    tally.free = json.value(u"free").toInt();
    tally.held = json.value(u"held").toInt();
    tally.off = json.value(u"off").toInt();
    tally.unreadable = json.value(u"unreadable").toInt();
    return {json.value(u"pool").toString(), tally};
}

QJsonObject endpointJson(const ServiceStatus::EndpointState &state)
{
    // The failure count goes through qint64 because QJsonValue has no unsigned 64-bit constructor;
    // endpointFromJson casts it back.
    QJsonObject json{{u"endpoint"_s, ServiceStatus::endpointName(state.endpoint)},
                     {u"port"_s, state.port},
                     {u"listening"_s, state.listening},
                     {u"failures"_s, qint64(state.failures)}};
    // Without an error the key is left out, and the reader's toString() gives an empty string for
    // it again.
    if (!state.error.isEmpty())
        json.insert(u"error"_s, state.error);
    return json;
}

// Finds the enumerator by comparing the text with endpointName() of each candidate, so both
// directions share one spelling. An endpoint that is not in the loop's list would still be written
// by endpointJson but give nullopt here.
std::optional<ServiceStatus::EndpointState> endpointFromJson(const QJsonObject &json)
{
    const QString name = json.value(u"endpoint").toString();
    for (const auto endpoint : {ServiceStatus::Endpoint::Multicast, ServiceStatus::Endpoint::Udp,
                                ServiceStatus::Endpoint::WebSocket}) {
        if (ServiceStatus::endpointName(endpoint) == name)
            return ServiceStatus::EndpointState{
                endpoint, quint16(json.value(u"port").toInt()), json.value(u"listening").toBool(),
                json.value(u"error").toString(), quint64(json.value(u"failures").toInteger())};
    }
    return std::nullopt;
}

QJsonObject requestJson(const ServiceStatus::Request &request)
{
    // requestFromJson has to parse with this same format, or the time comes back invalid.
    return {{u"time"_s, request.time.toString(Qt::ISODateWithMs)},
            {u"ip"_s, request.ip},
            {u"command"_s, request.command},
            {u"game"_s, request.game}};
}

ServiceStatus::Request requestFromJson(const QJsonObject &json)
{
    ServiceStatus::Request request;
    request.time = QDateTime::fromString(json.value(u"time").toString(), Qt::ISODateWithMs);
    request.ip = json.value(u"ip").toString();
    request.command = json.value(u"command").toString();
    request.game = json.value(u"game").toString();
    return request;
}

} // namespace

QJsonObject ServiceState::toJson() const
{
    QJsonArray poolsJson;
    for (const ServiceMetrics::Pool &pool : pools)
        poolsJson.append(poolJson(pool));
    QJsonArray endpointsJson;
    for (const ServiceStatus::EndpointState &state : endpoints)
        endpointsJson.append(endpointJson(state));
    QJsonObject json{
        {u"version"_s, version},
        {u"uptime_seconds"_s, uptimeSeconds},
        {u"pools"_s, poolsJson},
        {u"endpoints"_s, endpointsJson},
        {u"clients_alive"_s, clientsAlive},
        {u"multicast_client_count"_s, multicastPcCount},
        {u"multicast_clients"_s, QJsonArray::fromStringList(multicastPcs)},
        {u"requests_last_minute"_s, requestsInLastMinute},
        {u"queue_depth"_s, queueDepth},
        {u"exhausted"_s, QJsonArray::fromStringList(exhausted)},
        {u"store"_s, QJsonObject{{u"readable"_s, storeReadable},
                                 {u"problems"_s, QJsonArray::fromStringList(fileProblems)}}}};
    // The key exists only when there is a last request, which lets fromJson tell "none" from a
    // request with empty fields.
    if (lastRequest)
        json.insert(u"last_request"_s, requestJson(*lastRequest));
    QJsonArray denialsJson;
    for (const UsageEvent &denial : recentDenials)
        denialsJson.append(denial.toJson());
    json.insert(u"recent_denials"_s, denialsJson);
    return json;
}

std::optional<ServiceState> ServiceState::fromJson(const QJsonObject &json)
{
    // These two members identify a status page. An empty version string or an empty endpoint array
    // passes, since only the types are checked.
    if (!json.value(u"version").isString() || !json.value(u"endpoints").isArray())
        return std::nullopt;
    ServiceState state;
    state.version = json.value(u"version").toString();
    state.uptimeSeconds = json.value(u"uptime_seconds").toInteger();
    for (const QJsonValue pool : json.value(u"pools").toArray())
        state.pools.append(poolFromJson(pool.toObject()));
    for (const QJsonValue endpoint : json.value(u"endpoints").toArray()) {
        if (const auto parsed = endpointFromJson(endpoint.toObject()))
            state.endpoints.append(*parsed);
    }
    state.clientsAlive = json.value(u"clients_alive").toInt();
    // Read from its own member and not taken from the list's size, because the list holds only the
    // first few: 300 PCs come with 256 addresses.
    state.multicastPcCount = json.value(u"multicast_client_count").toInteger();
    for (const QJsonValue pc : json.value(u"multicast_clients").toArray())
        state.multicastPcs.append(pc.toString());
    state.requestsInLastMinute = json.value(u"requests_last_minute").toInt();
    if (const QJsonValue last = json.value(u"last_request"); last.isObject())
        state.lastRequest = requestFromJson(last.toObject());
    state.queueDepth = json.value(u"queue_depth").toInteger();
    for (const QJsonValue pool : json.value(u"exhausted").toArray())
        state.exhausted.append(pool.toString());
    const QJsonObject store = json.value(u"store").toObject();
    // A missing "store" gives an empty object, and the explicit default then reports the store as
    // readable; a plain toBool() would report it as unusable.
    state.storeReadable = store.value(u"readable").toBool(true);
    for (const QJsonValue problem : store.value(u"problems").toArray())
        state.fileProblems.append(problem.toString());
    for (const QJsonValue denial : json.value(u"recent_denials").toArray()) {
        // Denials keep the order of the array, and one that does not parse is skipped without a
        // gap.
        if (const auto event = UsageEvent::fromJson(denial.toObject()))
            state.recentDenials.append(*event);
    }
    return state;
}
