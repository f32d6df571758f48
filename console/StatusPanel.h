#pragma once

#include <QDateTime>
#include <QObject>

class QLabel;
class QStatusBar;
class QToolButton;
struct ServiceState;

// The window's status bar at a glance: the endpoints listening (or why not), clients alive,
// requests in the last minute, the last request, the free key pairs, the pools with no free entry,
// and a note when the game lists stand in for the catalogue. At its left, the outcome of the
// operator's last command, with the latest ones kept for a look back.
class StatusPanel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusPanel)

public:
    struct Message
    {
        QDateTime time;
        QString text;
    };
    static constexpr qsizetype KeptMessages = 20;

    explicit StatusPanel(QStatusBar &bar);

    void showService(const ServiceState &status);
    // The console edits the pools still, but cannot say what the service does.
    void showUnreachable(const QString &why);
    void showFreePairs(int diablo2, int warcraft3);
    // Empty removes the note.
    void showNote(const QString &note);
    // Each pool as "name (held/total)"; none hides the item.
    void showExhausted(const QStringList &pools);

    // The outcome of an operator's command, shown until the next one.
    void report(const QString &text);
    // The latest outcomes, oldest first.
    const QList<Message> &messages() const { return m_messages; }

Q_SIGNALS:
    // A message was reported.
    void reported();
    void messagesClicked();
    void exhaustedClicked();

private:
    // Tests find the items by their names.
    QLabel *addLabel(const QString &name);
    // Before the other permanent items: a dry pool needs the operator most.
    QToolButton *addButtonFirst(const QString &name);

    QStatusBar &m_bar;
    QLabel *m_endpoints;
    QLabel *m_clients;
    QLabel *m_requests;
    QLabel *m_lastRequest;
    QLabel *m_pairs;
    QLabel *m_note;
    QToolButton *m_exhausted;
    QToolButton *m_message;
    QList<Message> m_messages;
};
