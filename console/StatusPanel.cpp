#include "console/StatusPanel.h"

#include "ops/ServiceState.h"

#include <QLabel>
#include <QStatusBar>

namespace {

QString endpointName(ServiceStatus::Endpoint endpoint)
{
    switch (endpoint) {
    case ServiceStatus::Endpoint::Multicast:
        return StatusPanel::tr("Multicast");
    case ServiceStatus::Endpoint::Udp:
        return StatusPanel::tr("UDP");
    case ServiceStatus::Endpoint::WebSocket:
        return StatusPanel::tr("WebSocket");
    }
    return {};
}

} // namespace

StatusPanel::StatusPanel(QStatusBar &bar)
    : QObject(&bar)
    , m_bar(bar)
    , m_endpoints(addLabel(QStringLiteral("Status_endpoints")))
    , m_clients(addLabel(QStringLiteral("Status_clients")))
    , m_requests(addLabel(QStringLiteral("Status_requests")))
    , m_lastRequest(addLabel(QStringLiteral("Status_lastRequest")))
    , m_pairs(addLabel(QStringLiteral("Status_pairs")))
    , m_note(addLabel(QStringLiteral("Status_note")))
{
    m_note->hide();
}

QLabel *StatusPanel::addLabel(const QString &name)
{
    auto *label = new QLabel(&m_bar);
    label->setObjectName(name);
    m_bar.addPermanentWidget(label);
    return label;
}

void StatusPanel::showService(const ServiceState &status)
{
    QStringList listening;
    QStringList failed;
    for (const ServiceStatus::EndpointState &state : status.endpoints) {
        const QString name = tr("%1 %2").arg(endpointName(state.endpoint)).arg(state.port);
        if (state.listening)
            listening.append(name);
        else
            failed.append(state.error.isEmpty() ? name : tr("%1: %2").arg(name, state.error));
    }
    m_endpoints->setText(failed.isEmpty() ? tr("Listening")
                                          : tr("Not listening: %1").arg(failed.join(u"; ")));
    m_endpoints->setToolTip(listening.join(u", "));
    m_endpoints->setStyleSheet(failed.isEmpty() ? QString() : QStringLiteral("color: #9b1c1c"));
    for (QLabel *label : {m_clients, m_requests, m_lastRequest})
        label->show();
    m_clients->setText(tr("Clients alive: %1").arg(status.clientsAlive));
    m_requests->setText(tr("Requests/min: %1").arg(status.requestsInLastMinute));
    if (const auto &last = status.lastRequest) {
        m_lastRequest->setText(tr("Last: %1 %2 %3")
                                   .arg(last->time.toLocalTime().toString(u"HH:mm:ss"), last->ip,
                                        last->game.isEmpty() ? last->command : last->game));
    } else {
        m_lastRequest->setText(tr("No request yet"));
    }
}

void StatusPanel::showUnreachable(const QString &why)
{
    m_endpoints->setText(tr("The server's status cannot be read: %1").arg(why));
    m_endpoints->setToolTip({});
    m_endpoints->setStyleSheet(QStringLiteral("color: #9b1c1c"));
    // Old figures would pass for the service's present state.
    for (QLabel *label : {m_clients, m_requests, m_lastRequest})
        label->hide();
}

void StatusPanel::showFreePairs(int diablo2, int warcraft3)
{
    m_pairs->setText(tr("Pairs free: D2 %1, W3 %2").arg(diablo2).arg(warcraft3));
}

void StatusPanel::showNote(const QString &note)
{
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}
