#pragma once

#include "ops/ServiceMetrics.h"
#include "service/ServiceStatus.h"
#include "store/UsageEvent.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The key service's state at one moment, as the status endpoint tells it ("/status") and a
// console shows it: taken from the running service in its own process, read back from the JSON
// by a console attached to it from another.
struct ServiceState
{
    QString version;
    qint64 uptimeSeconds = 0;
    QList<ServiceMetrics::Pool> pools;
    QList<ServiceStatus::EndpointState> endpoints;
    int clientsAlive = 0;
    // The PCs that spoke multicast, whose UDP datagrams are ignored: how many, and the first
    // ShownMulticastPcs of them.
    qsizetype multicastPcCount = 0;
    QStringList multicastPcs;
    int requestsInLastMinute = 0;
    std::optional<ServiceStatus::Request> lastRequest; // without its duration
    qint64 queueDepth = 0;
    QStringList exhausted;           // pools that denied a request since they last had a free entry
    QList<UsageEvent> recentDenials; // the last RecentDenials denials, oldest first
    // Whether List.ini and cdset.ini can be used, and every problem with the files, the report's
    // too: one text each, naming the file and the reason.
    bool storeReadable = true;
    QStringList fileProblems;

    static constexpr qsizetype RecentDenials = 200;
    static constexpr qsizetype ShownMulticastPcs = 256;

    QJsonObject toJson() const;
    // Empty when `json` is not a status page (another program on the port, say); members that
    // are missing keep their defaults.
    static std::optional<ServiceState> fromJson(const QJsonObject &json);
};
