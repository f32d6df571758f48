#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

class TickSource;

// How many log lines about one source (a client's address) may be written in a window of time:
// a PC that sends without pause must not fill the log, nor keep the lines about others from it.
// The lines beyond the budget are counted, so that one line can say how many were left out. With
// a budget of one, it also lets one request of a kind through per source and window.
class LineBudget final
{
public:
    LineBudget(const TickSource &clock, int lines, quint32 windowMs);
    Q_DISABLE_COPY_MOVE(LineBudget)

    // Whether a line about `source` may be written now; a line that may not is counted.
    bool allow(const QString &source);
    // The sources with lines left out since the last call, and how many each.
    QList<std::pair<QString, quint64>> takeLeftOut();

private:
    struct Window
    {
        quint32 startTick = 0;
        int written = 0;
        quint64 leftOut = 0;
    };
    bool hasEnded(const Window &window, quint32 now) const;

    const TickSource &m_clock;
    const int m_lines;
    const quint32 m_windowMs;
    QHash<QString, Window> m_windows;
    qsizetype m_pruneAbove; // past this many sources, those whose window has ended go
};
