/*
 * Guards the log with two budgets, one per sender and one shared by all. Callers ask before they
 * write; refused lines are counted in the budget that refused them, and logLeftOutLines() takes
 * and reports both counts.
 */
#include "service/SenderLog.h"

#include "common/Log.h"

#include <algorithm>

using namespace Qt::StringLiterals;

SenderLog::SenderLog(const TickSource &clock)
    : m_perSender(clock, LinesPerSecond, 1000)
    , m_all(clock, LinesPerWindow, WindowMs)
{}

bool SenderLog::allow(const QString &sender)
{
    // The sender's budget comes first, so lines it refuses use up nothing of the common one: a PC
    // causing 500 lines in a second takes at most 20 from it. The empty key makes all senders
    // share one budget.
    return m_perSender.allow(sender) && m_all.allow(QString());
}

bool SenderLog::allowStep(const QString &sender)
{
    // The level is tested first, so steps use no budget at the info level.
    return isDebugLevel() && allow(sender);
}

void SenderLog::write(const QString &sender, const QString &line)
{
    if (allow(sender))
        DebugLog(line);
}

void SenderLog::logLeftOutLines()
{
    QList<std::pair<QString, quint64>> leftOut = m_perSender.takeLeftOut();
    // Largest counts first, so that the senders named are those that lost the most lines.
    std::sort(leftOut.begin(), leftOut.end(),
              [](const auto &a, const auto &b) { return a.second > b.second; });
    quint64 others = 0;
    for (qsizetype i = 0; i < leftOut.size(); ++i) {
        const auto &[sender, count] = leftOut[i];
        // With 13 senders the first 10 get a line each and the counts of the other 3 are summed
        // into one.
        if (i >= SummarySenders) {
            others += count;
            continue;
        }
        DebugLog(u"Receive log : %1 lines about %2 left out, more than %3 a second"_s.arg(count)
                     .arg(sender)
                     .arg(LinesPerSecond));
    }
    if (leftOut.size() > SummarySenders)
        DebugLog(u"Receive log : %1 lines about %2 more senders left out"_s.arg(others).arg(
            leftOut.size() - SummarySenders));
    for (const auto &[everybody, count] : m_all.takeLeftOut())
        DebugLog(u"Receive log : %1 lines left out in all, more than %2 in %3 s"_s.arg(count)
                     .arg(LinesPerWindow)
                     .arg(WindowMs / 1000));
}
