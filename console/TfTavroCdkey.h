#pragma once

#include "store/UsageEvent.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>

struct GameLists;
struct ServiceState;
class AccountPage;
class ConsoleStore;
class KeyPage;
class PoolPage;
class QListWidget;
class RecentList;
class ServiceLink;
class StatusPanel;
class TfSetup;
class Tray;
class UsagePage;

namespace Ui {
class TfTavroCdkey;
}

// The operator's console: the game lists, the key and account pages with their commands, the
// status bar and the tray. It edits the pools through a store of its own and learns of the key
// service through a link, whether the service runs in this process or is attached to, and neither
// starts nor stops it; the rules live below it. The game type, the page in front, the tab, the
// header and the commands always name the same section.
class TfTavroCdkey final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfTavroCdkey)

public:
    // A change of the pools reaches the views and counts this long after the first of any number
    // of changes; the views of a hidden window wait until it is shown.
    static constexpr int ViewRefreshMs = 20;
    // Another writer's changes (the service hands out hundreds a second) are gathered for a
    // second: reading List.ini again and counting every pool costs the console milliseconds of a
    // core the service's thread shares.
    static constexpr int ElsewhereRefreshMs = 1000;
    // The status bar follows the service this often while the window is visible; an attached
    // console looks while hidden too, for the tray's notices.
    static constexpr int StatusRefreshMs = 1000;

    // `applicationFolder` holds the files the service works on; `store` is the console's own on
    // them.
    TfTavroCdkey(ServiceLink &service, ConsoleStore &store, const QString &applicationFolder,
                 QWidget *parent = nullptr);
    ~TfTavroCdkey() override;

    // The form's controls keep the object names operators and tests know (the glossary in
    // CONTRIBUTING.md). Three mislead: ListBox_SteamList lists every account game, not Steam
    // alone; Panel_Game is the header label; Panel_old_cdkey holds the pages, nothing old.
    Ui::TfTavroCdkey &ui() { return *m_ui; }
    KeyPage &keyPage() { return *m_keyPage; }
    AccountPage &accountPage() { return *m_accountPage; }
    ServiceLink &service() { return *m_service; }
    ConsoleStore &store() { return *m_store; }
    Tray &tray() { return *m_tray; }
    // The settings dialog, created on first use and kept for the life of the window.
    TfSetup &setupDialog();
    // The usage charts in a window of their own, created on first use and kept likewise.
    UsagePage &usagePage();

    // The catalogue's games: those served with CD keys (with the pair each is served) and the
    // account games, whose names are the account sections of List.ini.
    void setGameLists(const GameLists &lists);

    // The section the page in front and its commands act on (FGameType).
    QString gameType() const;
    StatusPanel &status() { return *m_status; }
    // The latest outcomes of the operator's commands, and the requests a dry pool denied.
    RecentList &messageList();
    RecentList &denialList();

    // Shows the window, restored and in front: "Show" in the tray and a second start.
    void showAndRaise();
    void Exit1Click();

Q_SIGNALS:
    // The window really closed ("Exit"): the program stops the service and ends.
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setUpWindow();
    void firstShown();
    void chooseKeyGame(int tab);
    void activeTabChanged(int index);
    void gameListClicked(QListWidget *list);
    void chooseAccountGame(const QString &service);
    void showPage(PoolPage *page);
    PoolPage *currentPage() const;
    void poolsChanged();
    void poolsChangedElsewhere();
    void refreshPools();
    void refreshCounts();
    void showTotals();
    void refreshStatus();
    void showPoolsOfTheList();
    void focusFilter();
    void stateArrived(const ServiceState &state);
    void fillMessageList();
    void fillDenialList();
    void exitRequested();
    void testClicked();
    void fitTabsInWidth();

    std::unique_ptr<Ui::TfTavroCdkey> m_ui;
    QString m_folder;
    ServiceLink *m_service;
    ConsoleStore *m_store;
    Tray *m_tray;
    KeyPage *m_keyPage;
    AccountPage *m_accountPage;
    StatusPanel *m_status;
    TfSetup *m_setup = nullptr;
    UsagePage *m_usage = nullptr;
    RecentList *m_messageList = nullptr;
    RecentList *m_denialList = nullptr;
    QList<UsageEvent> m_denials; // the service's latest, oldest first
    // The window has been shown once; no game is chosen before (MainFormShown).
    bool m_shown = false;
    // "Exit" was chosen: closing ends the program instead of hiding the window (FClose).
    bool m_close = false;
    bool m_catalogueArrived = false;
    QTimer m_poolRefresh;
    QTimer m_statusRefresh;
    bool m_viewStale = false;
};
