/*
 * Writes one line per request and gathers heartbeats into a counter that a timer empties. The
 * first heartbeat after a pause starts the timer, and its timeout writes the summary.
 */
#include "service/RequestLog.h"

#include "common/Log.h"
#include "service/Liveness.h"
#include "service/Protocol.h"
#include "service/SenderLog.h"

#include <chrono>

using namespace Qt::StringLiterals;

RequestLog::RequestLog(SenderLog &log, const Liveness &liveness, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_liveness(liveness)
{
    // Fires once per start: the next heartbeat, not the timeout, starts another minute.
    m_aliveSummary.setSingleShot(true);
    m_aliveSummary.setInterval(AliveSummaryMs);
    connect(&m_aliveSummary, &QTimer::timeout, this, &RequestLog::logAliveMessages);
}

void RequestLog::write(const ServiceStatus::Request &request)
{
    using namespace Protocol;
    if (request.command == Command::Alive) {
        ++m_aliveMessages;
        // Runs only while heartbeats come, so that an idle server sleeps.
        if (!m_aliveSummary.isActive())
            m_aliveSummary.start();
        // Leaves before the budget is asked, so heartbeats use none of their sender's lines.
        return;
    }
    if (!m_log.allow(request.ip))
        return;
    // A client's own word would let it write what it likes into the log.
    const QString command = ClientCommands.contains(request.command) ? request.command : u"other"_s;
    const double ms = std::chrono::duration<double, std::milli>(request.duration).count();
    DebugLog(u"Request : %1, %2, %3, %4 ms"_s.arg(request.ip, command, request.outcome,
                                                  QString::number(ms, 'f', 1)));
}

void RequestLog::logAliveMessages()
{
    // A direct call with nothing counted writes no line.
    if (m_aliveMessages == 0)
        return;
    // Reading the count also resets it: after 90 heartbeats the line says 90 and the next count
    // begins at 0.
    DebugLog(u"Alive : %1 messages within a minute; PCs watched: %2"_s
                 .arg(std::exchange(m_aliveMessages, 0))
                 .arg(m_liveness.watchedClients().size()));
}
