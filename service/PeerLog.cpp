/*
 * Lets the budget decide whether a line is logged at once or only counted, and reports the counts
 * from a single-shot timer. The timer is started by a refused line, so an endpoint without surplus
 * lines gets no summary.
 */
#include "service/PeerLog.h"

#include "common/Log.h"
#include "common/TickSource.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Between the kind and the address in the budget's keys; neither holds it.
const QString KeySeparator = u" : "_s;

} // namespace

PeerLog::PeerLog(QString name, std::chrono::milliseconds window, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_budget(TickSource::system(), 1, quint32(window.count()))
{
    m_summary.setSingleShot(true);
    m_summary.setInterval(window);
    connect(&m_summary, &QTimer::timeout, this, &PeerLog::summarize);
}

void PeerLog::write(const QString &address, const QString &kind, const QString &line)
{
    if (m_budget.allow(kind + KeySeparator + address)) {
        DebugLog(line);
        return;
    }
    // A running timer is not restarted, so a steady flow of refused lines cannot postpone the
    // summary.
    if (!m_summary.isActive())
        m_summary.start();
}

void PeerLog::summarize()
{
    for (const auto &[key, count] : m_budget.takeLeftOut()) {
        const QString kind = key.section(KeySeparator, 0, 0);
        const QString address = key.section(KeySeparator, 1);
        DebugLog(u"%1 log : %2 lines \"%3\" about %4 left out, more than one in %5 s"_s.arg(m_name)
                     .arg(count)
                     .arg(kind, address)
                     .arg(double(m_summary.interval()) / 1000));
    }
}
