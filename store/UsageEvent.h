#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

// One thing that happened to a pool, as the usage report keeps it: a hand-out, a release (with
// why) or a denial. It names the entry by its stored name, never by its clear text.
struct UsageEvent
{
    enum class Kind { HandOut, Release, Denial };
    enum class Reason {
        None, // hand-outs and denials
        ClientAsked,
        ClientSilent,
        Expiry,
        Replaced, // the client was handed something new
        OperatorReset,
        OperatorDelete,
        OperatorReleasedPc,
    };

    // Every reason a release can have.
    static constexpr std::array<Reason, 7> ReleaseReasons{
        Reason::ClientAsked,        Reason::ClientSilent,  Reason::Expiry,
        Reason::Replaced,           Reason::OperatorReset, Reason::OperatorDelete,
        Reason::OperatorReleasedPc,
    };

    QDateTime time; // UTC
    Kind kind = Kind::HandOut;
    QString pool; // the List.ini section, e.g. "Diablo2" or "Steam"
    QString clientIp;
    QString entry; // the entry's stored name; empty for a denial
    Reason reason = Reason::None;

    bool operator==(const UsageEvent &) const = default;

    // The reason as the report log and the metrics spell it, e.g. "client_asked".
    static QString reasonName(Reason reason);

    // One line of the report log: {"t":"2026-12-14T21:10:03.123Z","event":"handout",
    // "pool":"Diablo2","ip":"10.0.0.2","entry":"535FBBDF","reason":"client_asked"}; "reason" only
    // on releases, "entry" not on denials.
    QJsonObject toJson() const;
    // Nothing for an object that is no event (a torn or foreign line).
    static std::optional<UsageEvent> fromJson(const QJsonObject &object);
};
