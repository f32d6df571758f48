#pragma once

#include "store/UsageEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>

using Qt::StringLiterals::operator""_s;

// Usage events of the ops tests written as a short script, on one fixed day.

// Local time on the fixture's day, "HH:mm" or "HH:mm:ss", as the events carry it: in UTC.
inline QDateTime at(const QString &time)
{
    const QString format = time.size() == 5 ? u"HH:mm"_s : u"HH:mm:ss"_s;
    return QDateTime(QDate(2026, 12, 14), QTime::fromString(time, format)).toUTC();
}

// Events written one a line: "TIME + POOL ENTRY" a hand-out, "TIME - POOL ENTRY" a release,
// "TIME ! POOL" a denial.
inline QList<UsageEvent> events(const QString &script)
{
    QList<UsageEvent> list;
    for (const QString &line : script.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        UsageEvent event;
        event.time = at(words[0]);
        event.pool = words[2];
        event.clientIp = u"10.0.0.2"_s;
        event.entry = words.value(3);
        if (words[1] == u"+") {
            event.kind = UsageEvent::Kind::HandOut;
        } else if (words[1] == u"-") {
            event.kind = UsageEvent::Kind::Release;
            event.reason = UsageEvent::Reason::ClientAsked;
        } else {
            event.kind = UsageEvent::Kind::Denial;
        }
        list.append(event);
    }
    return list;
}
