#pragma once

#include "service/LineBudget.h"

#include <QString>

class TickSource;

// The log lines about what client PCs sent, from their arrival to their replies: at most so many
// a second about one sender, and at most so many in all, so that neither one PC nor a crowd of
// made-up addresses can fill the log or keep the lines about others from it, at either level. A
// burst of the whole cafe passes; a flood does not. What is left out is counted and said once a
// second. Used on the service's thread only.
class SenderLog final
{
public:
    static constexpr int LinesPerSecond = 20; // about one sender
    // About all senders: 200 a second over a window of five.
    static constexpr int LinesPerWindow = 1000;
    static constexpr quint32 WindowMs = 5000;
    // The senders named one by one in a summary; the rest in one line.
    static constexpr int SummarySenders = 10;

    explicit SenderLog(const TickSource &clock);
    Q_DISABLE_COPY_MOVE(SenderLog)

    // Whether a line about `sender` may be written now; one that may not is counted. Ask first,
    // build the line after: a flood costs no formatting.
    bool allow(const QString &sender);
    // The same for a step of the handling, which is written at the debug level only: at the info
    // level it is neither written nor counted.
    bool allowStep(const QString &sender);
    // Writes `line` if a line about `sender` may be written now.
    void write(const QString &sender, const QString &line);
    // Says what was left out since the last call; the owner calls it once a second.
    void logLeftOutLines();

private:
    LineBudget m_perSender;
    LineBudget m_all; // one source: everybody
};
