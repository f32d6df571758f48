/*
 * Turns usage events into JSON objects for the report log and back. Both directions search the
 * same two name tables, so a kind or reason is spelled alike in both. toJson leaves out the fields
 * a kind does not have, and fromJson asks only for those the kind must have, giving nothing when
 * one is absent or not valid.
 */
#include "store/UsageEvent.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

using Kind = UsageEvent::Kind;
using Reason = UsageEvent::Reason;

const std::array<std::pair<Kind, QLatin1StringView>, 3> KindNames{{
    {Kind::HandOut, QLatin1StringView("handout")},
    {Kind::Release, QLatin1StringView("release")},
    {Kind::Denial, QLatin1StringView("denial")},
}};

// Reason::None has no row: reasonName gives an empty string for it, and a release that names no
// known reason cannot be read back.
const std::array<std::pair<Reason, QLatin1StringView>, 7> ReasonNames{{
    {Reason::ClientAsked, QLatin1StringView("client_asked")},
    {Reason::ClientSilent, QLatin1StringView("client_silent")},
    {Reason::Expiry, QLatin1StringView("expiry")},
    {Reason::Replaced, QLatin1StringView("replaced")},
    {Reason::OperatorReset, QLatin1StringView("operator_reset")},
    {Reason::OperatorDelete, QLatin1StringView("operator_delete")},
    {Reason::OperatorReleasedPc, QLatin1StringView("operator_released_pc")},
}};

template<typename Value, size_t Size>
QString nameOf(const std::array<std::pair<Value, QLatin1StringView>, Size> &names, Value value)
{
    for (const auto &[known, name] : names) {
        if (known == value)
            return name;
    }
    return {};
}

// The match is exact and case-sensitive; a missing field arrives as an undefined value, which is
// no string, and so gives nothing.
template<typename Value, size_t Size>
std::optional<Value> valueOf(const std::array<std::pair<Value, QLatin1StringView>, Size> &names,
                             const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    const QString text = json.toString();
    for (const auto &[value, name] : names) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

const QString TimeKey = u"t"_s;
const QString EventKey = u"event"_s;
const QString PoolKey = u"pool"_s;
const QString IpKey = u"ip"_s;
const QString EntryKey = u"entry"_s;
const QString ReasonKey = u"reason"_s;

} // namespace

QString UsageEvent::reasonName(Reason reason)
{
    return nameOf(ReasonNames, reason);
}

QJsonObject UsageEvent::toJson() const
{
    // The conversion to UTC puts a "Z" at the end of the time, without which fromJson would refuse
    // the event.
    QJsonObject object{
        {TimeKey, time.toUTC().toString(Qt::ISODateWithMs)},
        {EventKey, nameOf(KindNames, kind)},
        {PoolKey, pool},
        {IpKey, clientIp},
    };
    if (kind != Kind::Denial)
        object.insert(EntryKey, entry);
    if (kind == Kind::Release)
        object.insert(ReasonKey, reasonName(reason));
    return object;
}

std::optional<UsageEvent> UsageEvent::fromJson(const QJsonObject &object)
{
    const std::optional<Kind> kind = valueOf(KindNames, object.value(EventKey));
    const QJsonValue time = object.value(TimeKey);
    const QJsonValue pool = object.value(PoolKey);
    const QJsonValue ip = object.value(IpKey);
    // An absent field and one of another type fail alike here, since neither is a string.
    if (!kind || !time.isString() || !pool.isString() || !ip.isString())
        return std::nullopt;

    UsageEvent event;
    event.kind = *kind;
    // Only UTC, as toJson writes it: a time without a zone would be ambiguous.
    event.time = QDateTime::fromString(time.toString(), Qt::ISODateWithMs);
    // A time with an offset such as "+02:00" is valid but not UTC, so it is refused too.
    if (!event.time.isValid() || event.time.timeSpec() != Qt::UTC)
        return std::nullopt;
    event.pool = pool.toString();
    event.clientIp = ip.toString();

    if (event.kind != Kind::Denial) {
        const QJsonValue entry = object.value(EntryKey);
        if (!entry.isString())
            return std::nullopt;
        event.entry = entry.toString();
    }
    // A reason on a hand-out or denial is ignored and stays None.
    if (event.kind == Kind::Release) {
        const std::optional<Reason> reason = valueOf(ReasonNames, object.value(ReasonKey));
        if (!reason)
            return std::nullopt;
        event.reason = *reason;
    }
    return event;
}
