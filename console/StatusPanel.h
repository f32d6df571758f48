#pragma once

#include <QObject>

class QLabel;
class QStatusBar;
struct ServiceState;

// The window's status bar at a glance: the endpoints listening (or why not), clients alive,
// requests in the last minute, the last request, the free key pairs, and a note when the game
// lists stand in for the catalogue. Messages about the operator's commands pass over it.
class StatusPanel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusPanel)

public:
    explicit StatusPanel(QStatusBar &bar);

    void showService(const ServiceState &status);
    // The console edits the pools still, but cannot say what the service does.
    void showUnreachable(const QString &why);
    void showFreePairs(int diablo2, int warcraft3);
    // Empty removes the note.
    void showNote(const QString &note);

private:
    // Tests find the labels by their names.
    QLabel *addLabel(const QString &name);

    QStatusBar &m_bar;
    QLabel *m_endpoints;
    QLabel *m_clients;
    QLabel *m_requests;
    QLabel *m_lastRequest;
    QLabel *m_pairs;
    QLabel *m_note;
};
