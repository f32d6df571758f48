#pragma once

#include <QSet>
#include <QString>

class TickSource;

// How many addresses the server gives a first entry in a minute. A PC with administrator rights
// can send requests in the names of addresses no PC has (a raw socket), and would take a pool in
// their names; with this bound it takes only so many a minute, and the liveness watch gives them
// back when they never report alive. An address given something before in this run is known and
// passes without counting, so the cafe's own PCs are not held up by an attack.
class NewHolderLimit final
{
public:
    // The known addresses remembered; beyond, they are forgotten all at once and count as new
    // again, so that made-up addresses cannot grow the server without end.
    static constexpr qsizetype MaxKnown = 65536;
    static constexpr quint32 WindowMs = 60000;

    explicit NewHolderLimit(const TickSource &clock);
    Q_DISABLE_COPY_MOVE(NewHolderLimit)

    // Whether `ip` may be given an entry now, with at most `perMinute` new holders a minute (0:
    // no bound). Admitted, it is known from now on. The first refusal of a minute is logged.
    bool admit(const QString &ip, int perMinute);

private:
    const TickSource &m_clock;
    QSet<QString> m_known;
    quint32 m_windowStart = 0;
    int m_admitted = 0;    // new holders in the window
    quint64 m_refused = 0; // refusals in the window
};
