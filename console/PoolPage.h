#pragma once

#include <QWidget>

class ConsoleStore;
class QLabel;
class QLineEdit;
class QMenu;
class ReportView;
struct PoolTally;

// What the key page and the account page share: the store they edit, the window's header (a save
// needs a game named there), the filter above the view, the view's menu "삭제", "초기화" and
// release the row's PC with their keys, and the outcomes of the commands for the status bar. The
// window shows one page at a time; the other acts on no section until it is chosen again.
class PoolPage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PoolPage)

public:
    // The List.ini section the page and its commands act on; empty while none is chosen.
    QString gameType() const { return m_gameType; }
    QMenu &popupMenu() { return *m_popup; }
    // Ctrl+F: the filter above the view, its text selected.
    void focusFilter();
    // The other page came in front.
    virtual void leave();
    // Shows the section's rows again after a change of the pools.
    void refreshView();

Q_SIGNALS:
    // The outcome of an operator's command.
    void reported(const QString &outcome);
    // The page loaded or edited its section and showed its counts: the window's totals follow.
    void countsChanged();

protected:
    // `folder` holds List.ini; `header` names the game chosen.
    PoolPage(ConsoleStore &store, const QString &folder, const QLabel &header, QWidget *parent);

    // Once the form is set up: the filter finds in the view, Esc clears it, and the menu with its
    // keys works on the view.
    void setUpView(ReportView *view, QLineEdit *filter);
    ConsoleStore &store() const { return *m_store; }
    void setGameType(const QString &gameType) { m_gameType = gameType; }
    bool listFileExists() const;
    // Whether the header names a game; tells the operator otherwise.
    bool gameNamed();
    static void showTally(QLabel *label, const PoolTally &tally, bool canSwitchOff);

private:
    virtual void reloadRows() = 0;
    virtual void deleteClicked() = 0;
    virtual void resetClicked() = 0;
    void releasePcClick();

    ConsoleStore *m_store;
    QString m_folder;
    const QLabel *m_header;
    QMenu *m_popup;
    ReportView *m_view = nullptr;
    QLineEdit *m_filter = nullptr;
    QString m_gameType;
};
