/*
 * Keeps a status bar's text in step with what the console learns about the service and the pools.
 * The constructor creates the items once in the given bar, which is also the panel's parent; after
 * that the show methods change what those items display. showService and showUnreachable are two
 * states of the same labels, so each undoes what the other set. report runs apart from them: it
 * stores the message, shows it shortened and then signals, while clicks on the two buttons are
 * passed on as signals for the window to answer.
 */
#include "console/StatusPanel.h"

#include "console/WarningColor.h"
#include "ops/ServiceState.h"
#include "service/Protocol.h"

#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

QString endpointName(ServiceStatus::Endpoint endpoint)
{
    // There is no default case, so a compiler can warn when a new enumerator is left out; the
    // empty text after the switch covers a value outside the three.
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

// What the last request was, in the operator's words.
QString requestText(const ServiceStatus::Request &request)
{
    const QString &command = request.command;
    // A query names the game; whether a key pair or an account answers it is the game's.
    if (command == Protocol::Command::QueryCdkey || command == Protocol::Command::QueryLoginId)
        return StatusPanel::tr("%1: asked for %2").arg(request.ip, request.game);
    if (command == Protocol::Command::ClearCdkey)
        return StatusPanel::tr("%1: gave back what it held").arg(request.ip);
    if (command == Protocol::Command::Alive)
        return StatusPanel::tr("%1: still running").arg(request.ip);
    if (command == Protocol::Command::QueryCdkeyList)
        return StatusPanel::tr("%1: asked for the key list").arg(request.ip);
    // A command not matched above still shows which PC sent it, under a general wording.
    return StatusPanel::tr("%1: sent a message").arg(request.ip);
}

} // namespace

// m_bar is declared ahead of the item pointers, so it is bound before addLabel and addButtonFirst
// use it in this list; moving its declaration below them would break that. The labels stand from
// left to right in the order they are added here.
StatusPanel::StatusPanel(QStatusBar &bar)
    : QObject(&bar)
    , m_bar(bar)
    , m_endpoints(addLabel(u"Status_endpoints"_s))
    , m_clients(addLabel(u"Status_clients"_s))
    , m_requests(addLabel(u"Status_requests"_s))
    , m_lastRequest(addLabel(u"Status_lastRequest"_s))
    , m_pairs(addLabel(u"Status_pairs"_s))
    , m_note(addLabel(u"Status_note"_s))
    , m_exhausted(addButtonFirst(u"Status_exhausted"_s))
    , m_message(new QToolButton(&bar))
{
    m_note->hide();
    m_exhausted->hide();
    m_exhausted->setStyleSheet(warningStyleSheet());
    m_exhausted->setToolTip(tr("Show the denied requests"));
    connect(m_exhausted, &QToolButton::clicked, this, &StatusPanel::exhaustedClicked);
    // Left of the permanent items, never over them.
    m_message->setObjectName(u"Status_message"_s);
    m_message->setAutoRaise(true);
    m_message->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_message->hide();
    m_message->setToolTip(tr("Show the latest messages"));
    m_bar.addWidget(m_message, 1);
    connect(m_message, &QToolButton::clicked, this, &StatusPanel::messagesClicked);
}

QLabel *StatusPanel::addLabel(const QString &name)
{
    auto *label = new QLabel(&m_bar);
    label->setObjectName(name);
    m_bar.addPermanentWidget(label);
    return label;
}

QToolButton *StatusPanel::addButtonFirst(const QString &name)
{
    auto *button = new QToolButton(&m_bar);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Index 0 puts the button left of the labels, though it is created after them.
    m_bar.insertPermanentWidget(0, button);
    return button;
}

void StatusPanel::showService(const ServiceState &status)
{
    QStringList listening;
    QStringList failed;
    for (const ServiceStatus::EndpointState &state : status.endpoints) {
        // Port 9000 on the Udp endpoint reads "UDP 9000"; if it failed with an error, the error
        // follows after a colon.
        const QString name = tr("%1 %2").arg(endpointName(state.endpoint)).arg(state.port);
        if (state.listening)
            listening.append(name);
        else
            failed.append(state.error.isEmpty() ? name : tr("%1: %2").arg(name, state.error));
    }
    m_endpoints->setText(failed.isEmpty() ? tr("Listening")
                                          : tr("Not listening: %1").arg(failed.join(u"; ")));
    m_endpoints->setToolTip(listening.join(u", "));
    // The empty style sheet takes away the warning look that an earlier failure or showUnreachable
    // left behind.
    m_endpoints->setStyleSheet(failed.isEmpty() ? QString() : warningStyleSheet());
    // showUnreachable hides these three, so the first state that arrives after it must bring them
    // back.
    for (QLabel *label : {m_clients, m_requests, m_lastRequest})
        label->show();
    m_clients->setText(tr("Clients alive: %1").arg(status.clientsAlive));
    m_requests->setText(tr("Requests/min: %1").arg(status.requestsInLastMinute));
    if (const auto &last = status.lastRequest) {
        m_lastRequest->setText(
            tr("Last: %1 %2")
                .arg(last->time.toLocalTime().toString(u"HH:mm:ss"), requestText(*last)));
    } else {
        m_lastRequest->setText(tr("No request yet"));
    }
}

void StatusPanel::showUnreachable(const QString &why)
{
    m_endpoints->setText(tr("The server's status cannot be read: %1").arg(why));
    m_endpoints->setToolTip({});
    m_endpoints->setStyleSheet(warningStyleSheet());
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

void StatusPanel::showExhausted(const QStringList &pools)
{
    m_exhausted->setText(tr("All in use: %1").arg(pools.join(u", ")));
    m_exhausted->setVisible(!pools.isEmpty());
}

void StatusPanel::report(const QString &text)
{
    // Dropping the oldest before adding keeps the list at 20 at most: the 21st message pushes out
    // the first.
    if (m_messages.size() == KeptMessages)
        m_messages.removeFirst();
    m_messages.append({QDateTime::currentDateTime(), text});
    const QString shown = tr("%1  %2").arg(m_messages.constLast().time.toString(u"HH:mm:ss"), text);
    // Only the button's text is cut, to 480 pixels in its own font; m_messages keeps the whole
    // text for the look back.
    m_message->setText(m_message->fontMetrics().elidedText(shown, Qt::ElideRight, 480));
    m_message->show();
    // Signalled last, so a receiver that reads messages() finds the new entry there.
    Q_EMIT reported();
}
