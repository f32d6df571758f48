#pragma once

#include "service/LineBudget.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

// The log lines of an endpoint about what one address did (a refusal, a time-out, a connection
// closed), for a server any PC can reach: of each kind at most one line per address in a window
// of time, so that no PC can fill the log however many connections it makes. Once a window, one
// line per address and kind says how many were left out.
class PeerLog final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerLog)

public:
    // `name` starts the summary lines, e.g. "WebSocketServer".
    PeerLog(QString name, std::chrono::milliseconds window, QObject *parent = nullptr);

    // Writes `line` unless `address` had a line of this kind in the window; `kind` is how the
    // summary names it, e.g. "Handshake timeout".
    void write(const QString &address, const QString &kind, const QString &line);

private:
    void summarize();

    const QString m_name;
    LineBudget m_budget; // keyed by kind and address
    QTimer m_summary;
};
