#pragma once

#include <QMainWindow>
#include <QTimer>

#include <memory>

class KeyService;
class QMenu;
class TfSetup;
class Tray;
class UpdateFlow;

namespace Ui {
class TfTavroCdkey;
}

// The operator's console: the game lists, the key and account pages with their commands, and the
// tray. It owns the key service and shows what the service reports; the rules live below it.
class TfTavroCdkey final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfTavroCdkey)

public:
    // Tests create the window with the service and the update timer not started, so that no port
    // is ever opened and no web request made.
    enum class StartService : bool { No, Yes };

    // Views follow the pools off the request path: one refresh this long after the first of any
    // number of changes, and none while the window is hidden.
    static constexpr int ViewRefreshMs = 250;

    TfTavroCdkey(const QString &applicationFolder, StartService startService,
                 QWidget *parent = nullptr);
    ~TfTavroCdkey() override;

    Ui::TfTavroCdkey &ui() { return *m_ui; }
    KeyService &service() { return *m_service; }
    QMenu &popupMenu() { return *m_popup; }
    Tray &tray() { return *m_tray; }
    UpdateFlow &updates() { return *m_updates; }
    // The settings dialog, created on first use and kept for the life of the window.
    TfSetup &setupDialog();

    // The catalogue's games: those served with CD keys and the account games, whose names are
    // the account sections of List.ini.
    void setGameLists(const QStringList &cdkeyGames, const QStringList &accountGames);

    QString gameType() const { return m_gameType; }

    void Exit1Click();

Q_SIGNALS:
    // The window really closed ("Exit"): the program ends.
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate(StartService startService);
    void FormShow();
    bool Process_GameType(const QString &game_);
    void ChromeTabsActiveTabChanged(int index);
    void ListBox_CdkeyListClick(QObject *sender);
    void Load_CDKeyList();
    void Load_AutoLoginID();
    void poolsChanged();
    void refreshStaleView();
    void EasyListviewItemCheckChange(const QString &key, bool enabled);
    void EasyListviewItemClick();
    void EasyListview_IDItemClick();
    void Button_EditAndSaveClick();
    void Button_SetIDClick();
    void N_DeleteClick();
    void N_ClearClick();
    void Button_TestClick();
    void N_ShowClick();

    // Connects a signal to a handler that logs whatever escapes it instead of ending the program.
    template<typename Sender, typename Signal>
    void guard(Sender *sender, Signal signal, void (TfTavroCdkey::*handler)());
    // The same for an operator's command, whose failed writes are shown as well.
    template<typename Sender, typename Signal>
    void command(Sender *sender, Signal signal, void (TfTavroCdkey::*handler)());

    QString pageCaption() const;
    bool listFileExists() const;

    std::unique_ptr<Ui::TfTavroCdkey> m_ui;
    QString m_folder;
    KeyService *m_service;
    UpdateFlow *m_updates;
    QMenu *m_popup;
    Tray *m_tray;
    TfSetup *m_setup = nullptr;
    QString m_gameType;   // FGameType
    bool m_shown = false; // MainFormShown
    bool m_close = false; // FClose
    QTimer m_viewRefresh;
    bool m_viewStale = false;
};
