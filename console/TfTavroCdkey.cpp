#include "console/TfTavroCdkey.h"

#include "common/AppVersion.h"
#include "common/Errors.h"
#include "common/Guarded.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "common/StoredText.h"
#include "common/TickSource.h"
#include "console/CountDelegate.h"
#include "console/GameTabs.h"
#include "console/Notice.h"
#include "console/Pictures.h"
#include "console/RecentList.h"
#include "console/StatusPanel.h"
#include "console/TfSetup.h"
#include "console/Tray.h"
#include "console/UsagePage.h"
#include "console/WarningColor.h"
#include "link/ConsoleStore.h"
#include "link/ServiceLink.h"
#include "store/PastedKeys.h"
#include "ui_TfTavroCdkey.h"
#include "update/GameCatalogue.h"
#include "update/PcType.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTreeWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The pair a catalogue game of the CD-key list is served, by its base type.
constexpr int PairRole = Qt::UserRole + 11;
// The game type of a tab that the CD-key list names while no catalogue has come.
constexpr int GameTypeRole = Qt::UserRole + 12;

QString poolExhaustedText(const QString &pool, int held, int available)
{
    // Whole sentences, since the Korean particle after the pool's name depends on its sound.
    const QHash<QString, QString> keyPools{
        {u"Diablo2"_s, TfTavroCdkey::tr("All Diablo II CD keys are in use (%1/%2)")},
        {u"Diablo2_Exp"_s, TfTavroCdkey::tr("All Diablo II expansion CD keys are in use (%1/%2)")},
        {u"WarCraft3"_s, TfTavroCdkey::tr("All Warcraft III CD keys are in use (%1/%2)")},
        {u"WarCraft3_Exp"_s,
         TfTavroCdkey::tr("All Warcraft III expansion CD keys are in use (%1/%2)")},
    };
    if (const auto text = keyPools.constFind(pool); text != keyPools.cend())
        return text->arg(held).arg(available);
    return TfTavroCdkey::tr("All %1 accounts are in use (%2/%3)")
        .arg(pool)
        .arg(held)
        .arg(available);
}

void showTally(QLabel *label, const PoolTally &tally, bool canSwitchOff)
{
    QString text = canSwitchOff
                       ? TfTavroCdkey::tr("Free: %1    Held: %2    Switched off: %3")
                             .arg(tally.free)
                             .arg(tally.held)
                             .arg(tally.off)
                       : TfTavroCdkey::tr("Free: %1    Held: %2").arg(tally.free).arg(tally.held);
    if (tally.unreadable > 0)
        text += TfTavroCdkey::tr("    Unreadable: %1").arg(tally.unreadable);
    if (tally.dry())
        text += TfTavroCdkey::tr("    All in use");
    label->setText(text);
    label->setStyleSheet(tally.dry() ? warningStyleSheet() : QString());
}

} // namespace

TfTavroCdkey::TfTavroCdkey(ServiceLink &service, ConsoleStore &store,
                           const QString &applicationFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TfTavroCdkey>())
    , m_folder(applicationFolder)
    , m_service(&service)
    , m_store(&store)
    , m_popup(new QMenu(this))
    , m_tray(new Tray(this))
{
    m_ui->setupUi(this);
    // Tab and Backtab leave the key box: a tab typed into a key would be stored with it.
    m_ui->Memo->setTabChangesFocus(true);
    m_status = new StatusPanel(*statusBar());
    setWindowIcon(programIcon());
    move(screen()->availableGeometry().center() - rect().center());
    for (QListWidget *list : {m_ui->ListBox_CdkeyList, m_ui->ListBox_SteamList})
        list->setItemDelegate(new CountDelegate(list));

    const auto addPopupItem = [this](const QString &name, const QString &caption,
                                     const QKeySequence &shortcut) {
        QAction *action = m_popup->addAction(caption);
        action->setObjectName(name);
        // The menu shows the keys, which work wherever a view has the focus.
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        m_ui->EasyListview->addAction(action);
        m_ui->EasyListview_ID->addAction(action);
        return action;
    };
    // "삭제" and "초기화" are the captions operators know these commands by; never translated.
    QAction *deleteRows = addPopupItem(u"N_Delete"_s, u"삭제"_s, QKeySequence::Delete);
    QAction *resetRow = addPopupItem(u"N_Clear"_s, u"초기화"_s, QKeySequence(Qt::CTRL | Qt::Key_R));
    QAction *releasePc = addPopupItem(u"N_ReleasePc"_s, tr("Release everything this PC holds"),
                                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    for (ReportView *view : {static_cast<ReportView *>(m_ui->EasyListview),
                             static_cast<ReportView *>(m_ui->EasyListview_ID)}) {
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &at) {
            m_popup->popup(view->viewport()->mapToGlobal(at));
        });
    }
    connect(m_ui->Edit_KeyFilter, &QLineEdit::textChanged, m_ui->EasyListview,
            &ReportView::setFilterText);
    connect(m_ui->Edit_IDFilter, &QLineEdit::textChanged, m_ui->EasyListview_ID,
            &ReportView::setFilterText);
    connect(m_ui->CheckBox_ShowPass, &QCheckBox::toggled, this, [this](bool shown) {
        m_ui->Edit_Pass->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    guard(m_ui->Memo, &QPlainTextEdit::textChanged, &TfTavroCdkey::keyBoxChanged);

    // The keyboard: Ctrl+F finds, Esc clears what is found, Enter saves the account form and
    // Ctrl+Enter the key box (Enter there starts the next key).
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this,
            &TfTavroCdkey::focusFilter);
    for (QLineEdit *filter : {m_ui->Edit_KeyFilter, m_ui->Edit_IDFilter}) {
        connect(new QShortcut(Qt::Key_Escape, filter, nullptr, nullptr, Qt::WidgetShortcut),
                &QShortcut::activated, filter, &QLineEdit::clear);
    }
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        command(new QShortcut(keys, m_ui->Memo, nullptr, nullptr, Qt::WidgetShortcut),
                &QShortcut::activated, &TfTavroCdkey::saveKeysClicked);
    }
    m_ui->Button_EditAndSave->setToolTip(tr("Ctrl+Enter in the box"));
    for (QLineEdit *field : {m_ui->Edit_ID, m_ui->Edit_Pass})
        command(field, &QLineEdit::returnPressed, &TfTavroCdkey::saveAccountClicked);

    command(deleteRows, &QAction::triggered, &TfTavroCdkey::deleteClicked);
    command(resetRow, &QAction::triggered, &TfTavroCdkey::resetClicked);
    command(releasePc, &QAction::triggered, &TfTavroCdkey::releasePcClick);
    command(m_ui->Button_EditAndSave, &QPushButton::clicked, &TfTavroCdkey::saveKeysClicked);
    command(m_ui->Button_SetID, &QPushButton::clicked, &TfTavroCdkey::saveAccountClicked);
    guard(m_ui->Button_Test, &QPushButton::clicked, &TfTavroCdkey::testClicked);
    guard(m_ui->EasyListview, &QAbstractItemView::clicked, &TfTavroCdkey::keyRowClicked);
    guard(m_ui->EasyListview_ID, &QAbstractItemView::clicked, &TfTavroCdkey::accountRowClicked);
    guard(&m_store->cdKeys(), &CdKeys::cdKeysChanged, &TfTavroCdkey::poolsChanged);
    guard(&m_store->accounts(), &Accounts::accountsChanged, &TfTavroCdkey::poolsChanged);
    guard(m_store, &ConsoleStore::listReplaced, &TfTavroCdkey::poolsChangedElsewhere);
    connect(m_store, &ConsoleStore::usage, m_service, &ServiceLink::noteUsage);
    connect(m_service, &ServiceLink::stateArrived, m_status, &StatusPanel::showService);
    connect(m_service, &ServiceLink::stateArrived, this, &TfTavroCdkey::stateArrived);
    connect(m_status, &StatusPanel::exhaustedClicked, this, [this] {
        fillDenialList();
        denialList().showInFront();
    });
    connect(m_status, &StatusPanel::messagesClicked, this, [this] {
        fillMessageList();
        messageList().showInFront();
    });
    // An open list follows the new messages.
    connect(m_status, &StatusPanel::reported, this, [this] {
        if (m_messageList && m_messageList->isVisible())
            fillMessageList();
    });
    connect(m_service, &ServiceLink::stateUnreachable, m_status, &StatusPanel::showUnreachable);
    m_poolRefresh.setSingleShot(true);
    guard(&m_poolRefresh, &QTimer::timeout, &TfTavroCdkey::refreshPools);
    m_statusRefresh.setInterval(StatusRefreshMs);
    guard(&m_statusRefresh, &QTimer::timeout, &TfTavroCdkey::refreshStatus);
    guard(m_tray, &Tray::showRequested, &TfTavroCdkey::showAndRaise);
    connect(m_service, &ServiceLink::poolExhausted, this,
            [this](const QString &pool, int held, int available) {
                m_tray->showWarning(tr("Pool exhausted"), poolExhaustedText(pool, held, available));
            });
    guard(m_tray, &Tray::exitRequested, &TfTavroCdkey::exitRequested);
    connect(m_tray, &Tray::setupRequested, this, [this] {
        TfSetup &setup = setupDialog();
        setup.show();
        setup.raise();
        setup.activateWindow();
    });
    connect(m_tray, &Tray::usageRequested, this, [this] {
        UsagePage &usage = usagePage();
        usage.show();
        usage.raise();
        usage.activateWindow();
    });
    connect(m_service, &ServiceLink::gameListsChanged, this, &TfTavroCdkey::setGameLists);
    connect(m_service, &ServiceLink::updateNotice, this,
            [this](const QString &caption, const QString &text) {
                ShowPassingMessage(this, caption, text, std::chrono::seconds(3));
            });
    connect(m_service, &ServiceLink::newerVersionAvailable, this, [this](const QString &version) {
        ShowPassingMessage(
            this, tr("Update available"),
            tr("Version %1 is available; the package manager installs it.").arg(version),
            std::chrono::seconds(3));
    });
    connect(m_ui->EasyListview, &KeyView::keyCheckChanged, this,
            [this](const QString &key, bool enabled) {
                RunCommand(this, [&] { keyCheckChanged(key, enabled); });
            });
    connect(m_ui->ChromeTabs, &QTabBar::currentChanged, this,
            [this](int index) { RunGuarded([&] { activeTabChanged(index); }); });
    for (QListWidget *list : {m_ui->ListBox_CdkeyList, m_ui->ListBox_SteamList}) {
        // The keyboard chooses as the mouse does.
        const auto choose = [this, list] {
            RunGuarded([&] { gameListClicked(list); });
        };
        connect(list, &QListWidget::itemClicked, this, choose);
        connect(list, &QListWidget::currentItemChanged, this,
                [choose](const QListWidgetItem *current) {
                    if (current)
                        choose();
                });
    }

    setUpWindow();
}

TfTavroCdkey::~TfTavroCdkey() = default;

template<typename Sender, typename Signal>
void TfTavroCdkey::guard(Sender *sender, Signal signal, void (TfTavroCdkey::*handler)())
{
    connect(sender, signal, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
}

template<typename Sender, typename Signal>
void TfTavroCdkey::command(Sender *sender, Signal signal, void (TfTavroCdkey::*handler)())
{
    connect(sender, signal, this,
            [this, handler] { RunCommand(this, [&] { (this->*handler)(); }); });
}

TfSetup &TfTavroCdkey::setupDialog()
{
    if (!m_setup) {
        m_setup = new TfSetup(m_store->settings(), this);
        connect(m_setup, &TfSetup::saved, m_status, &StatusPanel::report);
    }
    return *m_setup;
}

RecentList &TfTavroCdkey::messageList()
{
    if (!m_messageList)
        m_messageList = new RecentList(tr("Latest messages"), {tr("Time"), tr("Message")}, this);
    return *m_messageList;
}

RecentList &TfTavroCdkey::denialList()
{
    if (!m_denialList)
        m_denialList =
            new RecentList(tr("Denied requests"), {tr("Time"), tr("PC"), tr("Game")}, this);
    return *m_denialList;
}

void TfTavroCdkey::stateArrived(const ServiceState &state)
{
    if (state.recentDenials == m_denials)
        return;
    m_denials = state.recentDenials;
    if (m_denialList && m_denialList->isVisible())
        fillDenialList();
}

void TfTavroCdkey::fillMessageList()
{
    QList<QStringList> rows;
    for (const StatusPanel::Message &message : m_status->messages())
        rows.prepend({message.time.toString(u"HH:mm:ss"), message.text});
    messageList().setRows(rows);
}

void TfTavroCdkey::fillDenialList()
{
    QList<QStringList> rows;
    for (const UsageEvent &denial : m_denials) {
        rows.prepend({denial.time.toLocalTime().toString(u"MM-dd HH:mm:ss"), denial.clientIp,
                      GameTabs::poolName(denial.pool)});
    }
    denialList().setRows(rows);
}

UsagePage &TfTavroCdkey::usagePage()
{
    if (!m_usage) {
        m_usage = new UsagePage(m_folder, *m_store, this);
        m_usage->setWindowFlag(Qt::Window);
        m_usage->resize(800, 640);
    }
    return *m_usage;
}

void TfTavroCdkey::setGameLists(const GameLists &lists)
{
    m_catalogueArrived = true;
    // Refilling is no choice of the operator's.
    const QSignalBlocker cdkeyList(m_ui->ListBox_CdkeyList);
    const QSignalBlocker accountList(m_ui->ListBox_SteamList);
    m_ui->ListBox_CdkeyList->clear();
    m_ui->ListBox_CdkeyList->addItems(lists.cdkeyGames);
    for (int row = 0; row < lists.cdkeyPairs.size(); ++row)
        m_ui->ListBox_CdkeyList->item(row)->setData(PairRole, lists.cdkeyPairs.at(row));
    m_ui->ListBox_SteamList->clear();
    m_ui->ListBox_SteamList->addItems(lists.accountGames);
    m_status->showNote({});
    refreshCounts();
}

void TfTavroCdkey::showPoolsOfTheList()
{
    if (m_catalogueArrived)
        return;
    QStringList captions;
    for (const QString &type : CdKeys::GameTypes)
        captions.append(m_ui->ChromeTabs->tabText(m_ui->ChromeTabs->tabOfGameType(type)));
    const QStringList services = m_store->accounts().services();
    const auto textsOf = [](const QListWidget *list) {
        QStringList texts;
        for (int row = 0; row < list->count(); ++row)
            texts.append(list->item(row)->text());
        return texts;
    };
    if (textsOf(m_ui->ListBox_CdkeyList) != captions) {
        const QSignalBlocker blocker(m_ui->ListBox_CdkeyList);
        m_ui->ListBox_CdkeyList->clear();
        m_ui->ListBox_CdkeyList->addItems(captions);
        for (int row = 0; row < captions.size(); ++row)
            m_ui->ListBox_CdkeyList->item(row)->setData(GameTypeRole, CdKeys::GameTypes.at(row));
    }
    if (textsOf(m_ui->ListBox_SteamList) != services) {
        const QSignalBlocker blocker(m_ui->ListBox_SteamList);
        m_ui->ListBox_SteamList->clear();
        m_ui->ListBox_SteamList->addItems(services);
    }
    m_status->showNote(tr("No game catalogue yet: the lists show the pools of List.ini"));
}

void TfTavroCdkey::setUpWindow()
{
    setWindowTitle(windowTitle()
                   + u" [%1]"_s.arg(GetAppVersionStr(QCoreApplication::applicationFilePath())));
    // The first state: first tab, key page, the tab's caption as the game name. No game is
    // selected before the window is first shown.
    m_ui->ChromeTabs->setCurrentIndex(0);
    m_ui->Notebook->setCurrentWidget(m_ui->Page_Cdkey);
    m_ui->Panel_Game->setText(m_ui->ChromeTabs->activeCaption());
    m_ui->Button_Test->setVisible(PcType() == u"test");
    RunGuarded([this] {
        showPoolsOfTheList();
        refreshCounts();
    });
}

void TfTavroCdkey::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Restoring from the task bar is no new showing; becoming visible is.
    if (!event->spontaneous()) {
        RunGuarded([this] { firstShown(); });
        fitTabsInWidth();
    }
    RunGuarded([this] {
        if (m_viewStale)
            refreshPools();
        refreshStatus();
    });
    m_statusRefresh.start();
}

void TfTavroCdkey::fitTabsInWidth()
{
    // Whatever the fonts, the window opens wide enough for every tab of the strip.
    const GameTabs *tabs = m_ui->ChromeTabs;
    const int missing = tabs->tabRect(tabs->count() - 1).right() + 1 - tabs->width()
                        + (tabs->width() - tabs->contentsRect().width());
    if (missing > 0 && !isMaximized())
        resize(width() + missing + 8, height());
}

void TfTavroCdkey::firstShown()
{
    m_shown = true;
    chooseKeyGame(m_ui->ChromeTabs->currentIndex());
}

void TfTavroCdkey::closeEvent(QCloseEvent *event)
{
    if (!m_close) {
        // Closing only hides the window: the server goes on serving out of the way. Without a
        // tray a hidden window could never come back, so there it is only minimised.
        event->ignore();
        if (Tray::available())
            hide();
        else
            showMinimized();
        // Attached, the tray hears of a dry pool only by looking.
        if (!m_service->isAttached())
            m_statusRefresh.stop();
        return;
    }
    // "Exit" was chosen (m_close): the program stops the service before it ends.
    event->accept();
    Q_EMIT closed();
}

void TfTavroCdkey::Exit1Click()
{
    m_close = true;
    close();
}

void TfTavroCdkey::exitRequested()
{
    // An attached console ends alone: the server serves on.
    if (m_service->isAttached()) {
        Exit1Click();
        return;
    }
    // Operators count PCs: one PC holds a pair of keys, and maybe accounts besides.
    QSet<QString> pcs;
    for (const QString &type : CdKeys::GameTypes) {
        for (const QString &ip : m_store->cdKeys().holders(type))
            pcs.insert(ip);
    }
    for (const QString &service : m_store->accounts().services()) {
        for (const Accounts::Row &row : m_store->accounts().rows(service)) {
            if (!row.holderIp.isEmpty())
                pcs.insert(row.holderIp);
        }
    }
    if (!pcs.isEmpty()
        && !AskQuestion(
            this, tr("PCs using keys or accounts: %1. Exit the server anyway?").arg(pcs.size())))
        return;
    Exit1Click();
}

void TfTavroCdkey::showAndRaise()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

bool TfTavroCdkey::onKeyPage() const
{
    return m_ui->Notebook->currentWidget() == m_ui->Page_Cdkey;
}

bool TfTavroCdkey::onAccountPage() const
{
    return m_ui->Notebook->currentWidget() == m_ui->Page_AutoLogin;
}

bool TfTavroCdkey::isKeyGame() const
{
    return CdKeys::GameTypes.contains(m_gameType);
}

void TfTavroCdkey::chooseKeyGame(int tab)
{
    if (!m_shown)
        return;
    const QString caption = m_ui->ChromeTabs->tabText(tab);
    DebugLog(u"Process_GameType : "_s + caption);
    m_gameType = m_ui->ChromeTabs->gameTypeAt(tab);
    if (m_gameType.isEmpty())
        return;
    m_ui->Notebook->setCurrentWidget(m_ui->Page_Cdkey);
    m_ui->Panel_Game->setText(caption);
    m_ui->ListBox_SteamList->clearSelection();
    clearAccountForm();
    loadKeyList();
    showKeyBoxPool();
}

void TfTavroCdkey::activeTabChanged(int index)
{
    const QString caption = m_ui->ChromeTabs->tabText(index);
    DebugLog(caption);
    m_ui->Panel_Game->setText(caption);
    chooseKeyGame(index);
}

void TfTavroCdkey::gameListClicked(QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    const QString game = selected.first()->text();
    DebugLog(game);
    if (list == m_ui->ListBox_SteamList) {
        m_ui->ListBox_CdkeyList->clearSelection();
        chooseAccountGame(game);
        return;
    }
    // The key page always shows the pool of a tab: the one the item names, the base tab of the
    // item's pair unless a tab of that pair is active, else the active one.
    GameTabs *tabs = m_ui->ChromeTabs;
    const QString pair = selected.first()->data(PairRole).toString();
    const QString active = tabs->activeGameType();
    const QString wanted = pair.isEmpty() || active == pair || active == CdKeys::pairPartner(pair)
                               ? selected.first()->data(GameTypeRole).toString()
                               : pair;
    const int named = tabs->tabOfGameType(wanted);
    if (named >= 0 && named != tabs->currentIndex())
        tabs->setCurrentIndex(named);
    else
        activeTabChanged(tabs->currentIndex());
}

void TfTavroCdkey::chooseAccountGame(const QString &service)
{
    m_ui->Panel_Game->setText(service);
    if (service != m_gameType || !onAccountPage()) {
        clearAccountForm();
        m_ui->Edit_IDFilter->clear();
    }
    m_gameType = service;
    m_ui->Notebook->setCurrentWidget(m_ui->Page_AutoLogin);
    loadAccountList();
}

void TfTavroCdkey::clearAccountForm()
{
    m_ui->Edit_ID->clear();
    m_ui->Edit_Pass->clear();
    m_idFromRows.clear();
}

QString TfTavroCdkey::keyBoxGameType() const
{
    if (!m_keyBoxGameType.isEmpty())
        return m_keyBoxGameType;
    return isKeyGame() ? m_gameType : QString();
}

void TfTavroCdkey::keyBoxChanged()
{
    // The text belongs to the pool it was begun for, whatever tab is shown later.
    if (m_ui->Memo->document()->isEmpty())
        m_keyBoxGameType.clear();
    else if (m_keyBoxGameType.isEmpty() && isKeyGame())
        m_keyBoxGameType = m_gameType;
    showKeyBoxPool();
}

void TfTavroCdkey::showKeyBoxPool()
{
    const QString pool = keyBoxGameType();
    QLabel *label = m_ui->Label_MemoPool;
    if (pool.isEmpty()) {
        label->setText(tr("Choose a CD-key tab to add keys."));
        label->setStyleSheet({});
        return;
    }
    const bool elsewhere = pool != m_gameType;
    label->setText(elsewhere ? tr("Saves into: %1 (not the tab shown; save or clear the box)")
                                   .arg(GameTabs::poolName(pool))
                             : tr("Saves into: %1").arg(GameTabs::poolName(pool)));
    label->setStyleSheet(elsewhere ? warningStyleSheet() : QString());
}

void TfTavroCdkey::focusFilter()
{
    QLineEdit *filter = onAccountPage() ? m_ui->Edit_IDFilter : m_ui->Edit_KeyFilter;
    filter->setFocus(Qt::ShortcutFocusReason);
    filter->selectAll();
}

bool TfTavroCdkey::listFileExists() const
{
    return QFileInfo::exists(QDir(m_folder).filePath(u"List.ini"_s));
}

void TfTavroCdkey::loadKeyList()
{
    if (!listFileExists())
        return;
    if (isKeyGame())
        m_ui->EasyListview->showKeys(m_store->cdKeys(), m_gameType);
    else
        m_ui->EasyListview->clearKeys();
    DebugLog(u"%1, %2, %3"_s.arg(u"Load_CDKeyList"_s, m_gameType)
                 .arg(m_ui->EasyListview->pool().rowCount()));
    refreshCounts();
}

void TfTavroCdkey::loadAccountList()
{
    if (!listFileExists())
        return;
    m_ui->EasyListview_ID->showAccounts(m_store->accounts(), m_gameType);
    refreshCounts();
}

void TfTavroCdkey::poolsChanged()
{
    if (!m_poolRefresh.isActive() || m_poolRefresh.remainingTime() > ViewRefreshMs)
        m_poolRefresh.start(ViewRefreshMs);
}

void TfTavroCdkey::poolsChangedElsewhere()
{
    if (!m_poolRefresh.isActive())
        m_poolRefresh.start(ElsewhereRefreshMs);
}

void TfTavroCdkey::refreshPools()
{
    showPoolsOfTheList();
    refreshCounts();
    // A hidden window's views wait until it is shown.
    m_viewStale = !isVisible();
    if (m_viewStale || !listFileExists())
        return;
    if (onKeyPage() && isKeyGame())
        m_ui->EasyListview->showKeys(m_store->cdKeys(), m_gameType);
    else if (onAccountPage())
        m_ui->EasyListview_ID->showAccounts(m_store->accounts(), m_gameType);
}

void TfTavroCdkey::refreshCounts()
{
    QHash<QString, PoolTally> tallies;
    for (const QString &type : CdKeys::GameTypes) {
        tallies.insert(type, m_store->cdKeys().tally(type));
        m_ui->ChromeTabs->setTally(type, tallies.value(type));
    }
    // The pairs from the tallies at hand: each costs a walk over the holders.
    QHash<QString, PairTally> pairs;
    for (const QString &type : CdKeys::PairTypes)
        pairs.insert(type, {tallies.value(type), tallies.value(CdKeys::pairPartner(type))});
    const int diablo2 = pairs.value(u"Diablo2"_s).free();
    const int warcraft3 = pairs.value(u"WarCraft3"_s).free();
    m_status->showFreePairs(diablo2, warcraft3);

    QStringList tip = {tr("Rolvan Server"),
                       tr("Pairs free: D2 %1, W3 %2").arg(diablo2).arg(warcraft3)};
    QStringList dry;
    // Shows the count of a game-list item; a dry pool's in red, and named in the status bar.
    const auto showCount = [&dry](QListWidgetItem *item, const PoolTally &tally, int free,
                                  int total) {
        const QString count = tr("%1/%2").arg(free).arg(total);
        item->setData(CountDelegate::CountRole,
                      tally.dry() ? tr("%1 all in use").arg(count) : count);
        item->setData(CountDelegate::DryRole, tally.dry());
        if (tally.dry())
            dry.append(tr("%1 (%2/%3)").arg(item->text()).arg(tally.held).arg(tally.held));
    };
    QListWidget *games = m_ui->ListBox_CdkeyList;
    for (int row = 0; row < games->count(); ++row) {
        QListWidgetItem *item = games->item(row);
        const QString pair = item->data(PairRole).toString();
        if (pair.isEmpty()) {
            const PoolTally tally = tallies.value(item->data(GameTypeRole).toString());
            showCount(item, tally, tally.free, tally.total());
            continue;
        }
        const PairTally tally = pairs.value(pair);
        showCount(item, tally.scarcer(), tally.free(), tally.total());
    }
    QListWidget *services = m_ui->ListBox_SteamList;
    for (int row = 0; row < services->count(); ++row) {
        QListWidgetItem *item = services->item(row);
        const PoolTally tally = m_store->accounts().tally(item->text());
        if (tally.total() == 0) {
            item->setData(CountDelegate::CountRole, QString());
            continue;
        }
        showCount(item, tally, tally.free, tally.total());
        tip.append(tr("%1: %2 of %3 free").arg(item->text()).arg(tally.free).arg(tally.total()));
    }
    m_status->showExhausted(dry);
    m_tray->setToolTip(tip.join(u'\n'));

    const PoolTally keys = isKeyGame() ? tallies.value(m_gameType) : PoolTally();
    showTally(m_ui->Label_CdkeyStatus, keys, true);
    const PoolTally accounts =
        onAccountPage() ? m_store->accounts().tally(m_gameType) : PoolTally();
    showTally(m_ui->Label_IDStatus, accounts, false);
}

void TfTavroCdkey::refreshStatus()
{
    if (isVisible() || m_service->isAttached())
        m_service->requestState();
}

void TfTavroCdkey::keyCheckChanged(const QString &key, bool enabled)
{
    DebugLog(u"EasyListviewItemCheckChange : %1, %2"_s.arg(boolText(enabled), m_gameType));
    if (!isKeyGame())
        return;
    try {
        m_store->cdKeys().setKeyEnabled(m_gameType, key, enabled);
    } catch (...) {
        // The row shows the tick already; it goes back to what the file holds.
        m_ui->EasyListview->clearKeys();
        loadKeyList();
        throw;
    }
    refreshCounts();
    m_status->report(enabled
                         ? tr("%1: a key was switched on.").arg(GameTabs::poolName(m_gameType))
                         : tr("%1: a key was switched off.").arg(GameTabs::poolName(m_gameType)));
}

void TfTavroCdkey::keyRowClicked()
{
    const std::optional<int> clicked = m_ui->EasyListview->currentPoolRow();
    const bool checked =
        clicked && m_ui->EasyListview->pool().entry(*clicked).enabled.value_or(false);
    DebugLog(u"EasyListviewItemClick : %1, %2"_s.arg(boolText(checked), m_gameType));
    // A click fills the box only while it is empty or holds what the clicks put there: text the
    // operator typed is never lost to a click.
    const QString typed = m_ui->Memo->toPlainText();
    if (!typed.isEmpty() && typed != m_keyBoxFromRows)
        return;
    m_keyBoxFromRows = m_ui->EasyListview->selectedKeys().join(u'\n');
    // The clicked keys belong to the pool shown.
    m_keyBoxGameType.clear();
    m_ui->Memo->setPlainText(m_keyBoxFromRows);
}

void TfTavroCdkey::accountRowClicked()
{
    // As with the key box, a click never replaces what the operator typed. The password is never
    // copied: saving it back would store the mask.
    const QString typedId = m_ui->Edit_ID->text();
    if (!m_ui->Edit_Pass->text().isEmpty() || (!typedId.isEmpty() && typedId != m_idFromRows))
        return;
    if (const auto account = m_ui->EasyListview_ID->focusedAccount()) {
        m_idFromRows = account->id;
        m_ui->Edit_ID->setText(account->id);
    }
}

void TfTavroCdkey::saveKeysClicked()
{
    if (m_ui->Panel_Game->text().isEmpty()) {
        ShowMessage(this, u"Please select the game."_s);
        return;
    }
    const QString pool = keyBoxGameType();
    if (pool.isEmpty()) {
        ShowWarning(this, tr("Choose one of the CD-key tabs first."));
        return;
    }
    DebugLog(u"Button_EditAndSaveClick : "_s + pool);
    const AddedKeys saved = addPastedKeys(m_store->cdKeys(), pool, m_ui->Memo->toPlainText());
    QStringList refusals;
    QStringList refusedLines;
    for (const PastedKeys::Refused &refused : saved.refused) {
        refusals.append(refused.message(&QCoreApplication::translate));
        refusedLines.append(refused.text);
    }
    // Refused lines stay in the box to be mended, for the same pool; the rest is saved.
    m_keyBoxFromRows.clear();
    m_ui->Memo->setPlainText(refusedLines.join(u'\n'));
    loadKeyList();
    QString outcome = tr("%1: %2 keys added, %3 already listed.")
                          .arg(GameTabs::poolName(pool))
                          .arg(saved.added)
                          .arg(saved.listed);
    if (refusals.isEmpty()) {
        m_status->report(outcome);
        return;
    }
    outcome += u' ' + tr("%1 lines refused: %2.").arg(refusals.size()).arg(refusals.join(u"; "));
    m_status->report(outcome);
    ShowWarning(this, outcome);
}

void TfTavroCdkey::saveAccountClicked()
{
    if (m_ui->Panel_Game->text().isEmpty()) {
        ShowMessage(this, u"Please select the game."_s);
        return;
    }
    if (!onAccountPage() || m_gameType.isEmpty()) {
        ShowWarning(this, tr("Choose an account game first."));
        return;
    }
    const QString id = m_ui->Edit_ID->text();
    const QString password = m_ui->Edit_Pass->text();
    if (id.isEmpty() || password.isEmpty()) {
        ShowWarning(this, tr("Enter an ID and a password."));
        return;
    }
    if (const qsizetype at = UnstorableCharacterAt(id); at >= 0) {
        ShowWarning(this,
                    tr("The ID holds a character that cannot be stored: \"%1\".").arg(id.at(at)));
        return;
    }
    // The password itself is never shown.
    if (const qsizetype at = UnstorableCharacterAt(password); at >= 0) {
        ShowWarning(this, tr("The password holds a character that cannot be stored, at "
                             "position %1.")
                              .arg(at + 1));
        return;
    }
    Accounts &accounts = m_store->accounts();
    QString outcome;
    if (const std::optional<QString> entry = accounts.entryOfId(m_gameType, id)) {
        if (!AskQuestion(this,
                         tr("%1 is already in %2. Replace its password?").arg(id, m_gameType)))
            return;
        accounts.replacePassword(m_gameType, *entry, password);
        outcome = tr("The password of %1 in %2 was replaced.").arg(id, m_gameType);
    } else {
        accounts.addAccount(m_gameType, id, password, TickSource::system().ticks());
        outcome = tr("%1 was added to %2.").arg(id, m_gameType);
    }
    DebugLog(u"Button_SetIDClick : %1, %2"_s.arg(m_gameType, id));
    clearAccountForm();
    loadAccountList();
    m_status->report(outcome);
}

void TfTavroCdkey::deleteClicked()
{
    if (!listFileExists())
        return;
    if (onKeyPage() && isKeyGame()) {
        const QStringList keys = m_ui->EasyListview->selectedKeys();
        if (keys.isEmpty()
            || !AskQuestion(this, tr("Delete the %1 selected keys?").arg(keys.size())))
            return;
        m_store->cdKeys().deleteKeys(m_gameType, keys);
        loadKeyList();
        m_status->report(
            tr("%1: %2 keys deleted.").arg(GameTabs::poolName(m_gameType)).arg(keys.size()));
    } else if (onAccountPage()) {
        QStringList names;
        for (const AccountView::Selected &account : m_ui->EasyListview_ID->selectedAccounts())
            names.append(account.entryName);
        if (names.isEmpty()
            || !AskQuestion(this, tr("Delete the %1 selected accounts?").arg(names.size())))
            return;
        m_store->accounts().deleteAccounts(m_gameType, names);
        loadAccountList();
        m_status->report(tr("%1: %2 accounts deleted.").arg(m_gameType).arg(names.size()));
    }
}

void TfTavroCdkey::resetClicked()
{
    if (!listFileExists())
        return;
    if (onKeyPage() && isKeyGame()) {
        const auto key = m_ui->EasyListview->focusedKey();
        if (!key) {
            m_status->report(tr("Choose the row to free first."));
            return;
        }
        m_store->cdKeys().resetKey(m_gameType, *key);
        loadKeyList();
        m_status->report(tr("%1: the key is free again.").arg(GameTabs::poolName(m_gameType)));
    } else if (onAccountPage()) {
        const auto account = m_ui->EasyListview_ID->focusedAccount();
        if (!account) {
            m_status->report(tr("Choose the row to free first."));
            return;
        }
        m_store->accounts().resetAccount(m_gameType, account->entryName);
        loadAccountList();
        m_status->report(tr("%1: %2 is free again.").arg(m_gameType, account->id));
    }
}

void TfTavroCdkey::releasePcClick()
{
    const ReportView *view = onKeyPage() ? static_cast<ReportView *>(m_ui->EasyListview)
                                         : static_cast<ReportView *>(m_ui->EasyListview_ID);
    const std::optional<int> row = view->currentPoolRow();
    const QString ip = row ? view->pool().entry(*row).holderIp : QString();
    if (ip.isEmpty()) {
        m_status->report(tr("No PC holds this row."));
        return;
    }
    // Both keys of a pair and the PC's accounts go in one change of the file.
    m_store->accounts().releaseEverythingOf(ip, UsageEvent::Reason::OperatorReleasedPc);
    DebugLog(u"releasePcClick : "_s + ip);
    m_status->report(tr("Everything %1 held was released.").arg(ip));
}

void TfTavroCdkey::testClicked()
{
    const QString text = QString::fromUtf8(QJsonDocument(QJsonObject{{u"command"_s, u"test"_s},
                                                                     {u"game"_s, u"테스트"_s},
                                                                     {u"ip"_s, GetLocalIP()}})
                                               .toJson(QJsonDocument::Compact));
    m_status->report(m_service->sendTest(text)
                         ? tr("The test message was sent.")
                         : tr("Only the server's own window sends the test message."));
}
