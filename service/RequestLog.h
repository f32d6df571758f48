#pragma once

#include "service/ServiceStatus.h"

#include <QObject>
#include <QTimer>

class Liveness;
class SenderLog;

// The log's one line for each handled request, at every level: who asked, what, what became of
// it and how long it took, within the sender's share of the log. The clients' "alive" messages
// get no line each, since a cafe's heartbeats would fill the journal: one line a minute counts
// them, and only while they come. Fed once the replies have left; used on the service's thread.
class RequestLog final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RequestLog)

public:
    static constexpr int AliveSummaryMs = 60000;

    RequestLog(SenderLog &log, const Liveness &liveness, QObject *parent = nullptr);

    // "Request : <ip>, <command>, <outcome>, <milliseconds> ms"; an "alive" is only counted.
    void write(const ServiceStatus::Request &request);
    // The line about the "alive" messages counted since the last one; due a minute after the
    // first of them.
    void logAliveMessages();

private:
    SenderLog &m_log;
    const Liveness &m_liveness;
    quint64 m_aliveMessages = 0;
    QTimer m_aliveSummary;
};
