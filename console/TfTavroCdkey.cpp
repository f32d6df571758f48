/*
 * Runs the console's main window: it joins the pool store, the link to the service, the key and
 * account pages, the status bar and the tray. Changes in the store start one single-shot timer,
 * whose refreshPools brings lists, counts and the current page up to date; a second timer asks the
 * service for its state while the window is open or the console is attached. A choice of game, by
 * tab or by list, ends in showPage and showPool on one of the two pages. Closing only puts the
 * window away unless Exit1Click has set m_close first.
 */
#include "console/TfTavroCdkey.h"

#include "common/AppVersion.h"
#include "common/Guarded.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "console/AccountPage.h"
#include "console/CountDelegate.h"
#include "console/GameTabs.h"
#include "console/GuardedConnect.h"
#include "console/KeyPage.h"
#include "console/Notice.h"
#include "console/Pictures.h"
#include "console/RecentList.h"
#include "console/StatusPanel.h"
#include "console/TfSetup.h"
#include "console/Tray.h"
#include "console/UsagePage.h"
#include "link/ConsoleStore.h"
#include "link/ServiceLink.h"
#include "ui_TfTavroCdkey.h"
#include "update/GameCatalogue.h"
#include "update/PcType.h"

#include <QCloseEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>

using namespace Qt::StringLiterals;

namespace {

// The pair a catalogue game of the CD-key list is served, by its base type.
constexpr int PairRole = Qt::UserRole + 11;
// The game type of a tab that the CD-key list names while no catalogue has come.
constexpr int GameTypeRole = Qt::UserRole + 12;

// The table is built on each call, so tr uses the language in force at that moment. "Diablo2" with
// 20 and 20 gives "All Diablo II CD keys are in use (20/20)"; a pool that is not in the table is
// taken for an account service and put into the general sentence.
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

} // namespace

TfTavroCdkey::TfTavroCdkey(ServiceLink &service, ConsoleStore &store,
                           const QString &applicationFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TfTavroCdkey>())
    , m_folder(applicationFolder)
    , m_service(&service)
    , m_store(&store)
    , m_tray(new Tray(this))
{
    m_ui->setupUi(this);
    // The pages before the status bar: the focus goes through them first.
    m_keyPage = new KeyPage(store, applicationFolder, *m_ui->Panel_Game, m_ui->Notebook);
    m_accountPage = new AccountPage(store, applicationFolder, *m_ui->Panel_Game, m_ui->Notebook);
    m_ui->Notebook->addWidget(m_keyPage);
    m_ui->Notebook->addWidget(m_accountPage);
    // Must exist before the connections below, which name it as sender or receiver.
    m_status = new StatusPanel(*statusBar());
    setWindowIcon(programIcon());
    move(screen()->availableGeometry().center() - rect().center());
    for (QListWidget *list : {m_ui->ListBox_CdkeyList, m_ui->ListBox_SteamList})
        list->setItemDelegate(new CountDelegate(list));

    // Ctrl+F finds on the page in front; each page has the rest of its keys.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this,
            &TfTavroCdkey::focusFilter);
    for (PoolPage *page : QList<PoolPage *>{m_keyPage, m_accountPage}) {
        connect(page, &PoolPage::reported, m_status, &StatusPanel::report);
        connect(page, &PoolPage::countsChanged, this, &TfTavroCdkey::showTotals);
    }
    connectGuarded(m_ui->Button_Test, &QPushButton::clicked, this, &TfTavroCdkey::testClicked);
    connectGuarded(&m_store->cdKeys(), &CdKeys::cdKeysChanged, this, &TfTavroCdkey::poolsChanged);
    connectGuarded(&m_store->accounts(), &Accounts::accountsChanged, this,
                   &TfTavroCdkey::poolsChanged);
    connectGuarded(m_store, &ConsoleStore::listReplaced, this,
                   &TfTavroCdkey::poolsChangedElsewhere);
    connect(m_store, &ConsoleStore::usage, m_service, &ServiceLink::noteUsage);
    connect(m_service, &ServiceLink::stateArrived, m_status, &StatusPanel::showService);
    // The same signal also feeds the status panel; this second receiver keeps only the denials,
    // for the list behind the "all in use" button.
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
    // Single shot, so a burst of pool changes ends in one refreshPools instead of one for each
    // change.
    m_poolRefresh.setSingleShot(true);
    connectGuarded(&m_poolRefresh, &QTimer::timeout, this, &TfTavroCdkey::refreshPools);
    m_statusRefresh.setInterval(StatusRefreshMs);
    connectGuarded(&m_statusRefresh, &QTimer::timeout, this, &TfTavroCdkey::refreshStatus);
    connectGuarded(m_tray, &Tray::showRequested, this, &TfTavroCdkey::showAndRaise);
    connect(m_service, &ServiceLink::poolExhausted, this,
            [this](const QString &pool, int held, int available) {
                m_tray->showWarning(tr("Pool exhausted"), poolExhaustedText(pool, held, available));
            });
    connectGuarded(m_tray, &Tray::exitRequested, this, &TfTavroCdkey::exitRequested);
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
    connect(&m_keyPage->tabs(), &QTabBar::currentChanged, this,
            [this](int index) { RunGuarded([&] { activeTabChanged(index); }); });
    // Both signals are needed: currentItemChanged follows the arrow keys, while itemClicked also
    // reports a click on the item that is already current, as when the operator comes back to a
    // list whose selection was cleared.
    for (QListWidget *list : {m_ui->ListBox_CdkeyList, m_ui->ListBox_SteamList}) {
        // The keyboard chooses as the mouse does.
        const auto choose = [this, list] {
            RunGuarded([&] { gameListClicked(list); });
        };
        connect(list, &QListWidget::itemClicked, this, choose);
        connect(list, &QListWidget::currentItemChanged, this,
                [choose](const QListWidgetItem *current) {
                    // The current item is null when the list has none left, and then there is
                    // nothing to choose.
                    if (current)
                        choose();
                });
    }

    // Runs after the pages, panel and connections are made, since it uses them. The tab change it
    // may cause goes no further than the caption, because m_shown is not yet set.
    setUpWindow();
}

// Defined here, where Ui::TfTavroCdkey is a complete type, because unique_ptr needs that to delete
// it.
TfTavroCdkey::~TfTavroCdkey() = default;

TfSetup &TfTavroCdkey::setupDialog()
{
    // Created at first use and then kept, with the window as its parent. The connection is made
    // along with the dialog, so one save is reported once however often the dialog is opened.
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
    // States come in at every status refresh; an unchanged set of denials leaves an open list as
    // it is. A list that is closed needs no filling here, as the click that opens it fills it
    // first.
    if (state.recentDenials == m_denials)
        return;
    m_denials = state.recentDenials;
    if (m_denialList && m_denialList->isVisible())
        fillDenialList();
}

void TfTavroCdkey::fillMessageList()
{
    QList<QStringList> rows;
    // The panel keeps its messages oldest first, and prepending turns them round: 10:00 and 10:05
    // are shown as 10:05, then 10:00.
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
        // With a parent a plain widget would be drawn inside the main window; the flag makes it a
        // window of its own that the main window still owns.
        m_usage->setWindowFlag(Qt::Window);
        m_usage->resize(800, 640);
    }
    return *m_usage;
}

void TfTavroCdkey::setGameLists(const GameLists &lists)
{
    // From here on showPoolsOfTheList returns at once, so a later pool refresh cannot replace the
    // catalogue's games with pool names.
    m_catalogueArrived = true;
    // Refilling is no choice of the operator's.
    const QSignalBlocker cdkeyList(m_ui->ListBox_CdkeyList);
    const QSignalBlocker accountList(m_ui->ListBox_SteamList);
    m_ui->ListBox_CdkeyList->clear();
    m_ui->ListBox_CdkeyList->addItems(lists.cdkeyGames);
    // Names and pairs belong together by row, so cdkeyPairs must not be longer than cdkeyGames:
    // item() returns null past the last row. gameListClicked and showTotals read the pair back
    // from this role.
    for (int row = 0; row < lists.cdkeyPairs.size(); ++row)
        m_ui->ListBox_CdkeyList->item(row)->setData(PairRole, lists.cdkeyPairs.at(row));
    m_ui->ListBox_SteamList->clear();
    m_ui->ListBox_SteamList->addItems(lists.accountGames);
    // Takes away the note that showPoolsOfTheList put up while there was no catalogue.
    m_status->showNote({});
    // The new items carry no counts yet; this fills them in.
    refreshCounts();
}

void TfTavroCdkey::showPoolsOfTheList()
{
    if (m_catalogueArrived)
        return;
    QStringList captions;
    // Built in the order of CdKeys::GameTypes, so that a row's number below also finds its game
    // type.
    for (const QString &type : CdKeys::GameTypes)
        captions.append(m_keyPage->tabs().tabText(m_keyPage->tabs().tabOfGameType(type)));
    const QStringList services = m_store->accounts().services();
    const auto textsOf = [](const QListWidget *list) {
        QStringList texts;
        for (int row = 0; row < list->count(); ++row)
            texts.append(list->item(row)->text());
        return texts;
    };
    // Each pool refresh comes through here. A list is rebuilt only when its texts differ, because
    // clearing it would lose the operator's selection.
    if (textsOf(m_ui->ListBox_CdkeyList) != captions) {
        // Clearing and refilling can change the current item, which would count as a choice of
        // game. The blocker silences the list widget only, not its model, so the view still
        // follows.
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
    m_keyPage->tabs().setCurrentIndex(0);
    m_ui->Notebook->setCurrentWidget(m_keyPage);
    m_ui->Panel_Game->setText(m_keyPage->tabs().activeCaption());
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
        // Runs again each time the window is shown after being hidden, not just at the start, so a
        // window brought back from the tray opens on the key page with the active tab's pool.
        RunGuarded([this] { firstShown(); });
        fitTabsInWidth();
    }
    RunGuarded([this] {
        // refreshPools sets this flag when it runs with the window hidden. The window already
        // counts as visible during its show event, so this call updates the page and clears the
        // flag.
        if (m_viewStale)
            refreshPools();
        refreshStatus();
    });
    m_statusRefresh.start();
}

void TfTavroCdkey::fitTabsInWidth()
{
    // Whatever the fonts, the window opens wide enough for every tab of the strip.
    const GameTabs *tabs = &m_keyPage->tabs();
    // The last tab's right edge less the strip's width, plus what the strip's own margins take.
    // With the edge at pixel 899, a strip 800 wide and contents 796 wide, that is 900 - 800 + 4 =
    // 104 pixels missing.
    const int missing = tabs->tabRect(tabs->count() - 1).right() + 1 - tabs->width()
                        + (tabs->width() - tabs->contentsRect().width());
    // The window is only ever widened, by the missing width and 8 pixels to spare: 112 in that
    // example. A maximised window keeps its size.
    if (missing > 0 && !isMaximized())
        resize(width() + missing + 8, height());
}

void TfTavroCdkey::firstShown()
{
    // Set before the call below, since chooseKeyGame does nothing until it is true.
    m_shown = true;
    chooseKeyGame(m_keyPage->tabs().currentIndex());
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
    // closeEvent reads this flag to tell a real exit from the window's close button, so it must be
    // set before close().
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
        // The set holds each address once, so a PC with a Diablo II key and an account besides
        // adds one to the number in the question, not two. With no holder at all the exit goes
        // ahead without asking.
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

PoolPage *TfTavroCdkey::currentPage() const
{
    // The cast is unchecked, so Notebook may hold nothing but PoolPage widgets. showPage relies on
    // the same rule.
    return static_cast<PoolPage *>(m_ui->Notebook->currentWidget());
}

QString TfTavroCdkey::gameType() const
{
    return currentPage()->gameType();
}

void TfTavroCdkey::showPage(PoolPage *page)
{
    // The other pages are told to leave before the switch, while the page being left is still in
    // front.
    for (int index = 0; index < m_ui->Notebook->count(); ++index) {
        auto *other = static_cast<PoolPage *>(m_ui->Notebook->widget(index));
        if (other != page)
            other->leave();
    }
    m_ui->Notebook->setCurrentWidget(page);
}

void TfTavroCdkey::chooseKeyGame(int tab)
{
    // Before the first showing no pool is opened; firstShown repeats the call for the tab that is
    // active then.
    if (!m_shown)
        return;
    const GameTabs &tabs = m_keyPage->tabs();
    const QString caption = tabs.tabText(tab);
    DebugLog(u"Process_GameType : "_s + caption);
    const QString gameType = tabs.gameTypeAt(tab);
    if (gameType.isEmpty())
        return;
    showPage(m_keyPage);
    m_ui->Panel_Game->setText(caption);
    // Only one of the two game lists may show a selection. The CD-key list keeps its own, as a
    // click there may be what led here.
    m_ui->ListBox_SteamList->clearSelection();
    m_keyPage->showPool(gameType);
}

void TfTavroCdkey::activeTabChanged(int index)
{
    const QString caption = m_keyPage->tabs().tabText(index);
    DebugLog(caption);
    // The caption is set here as well because chooseKeyGame returns early before the first showing
    // and for a tab without a game type.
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
    GameTabs *tabs = &m_keyPage->tabs();
    const QString pair = selected.first()->data(PairRole).toString();
    const QString active = tabs->activeGameType();
    // An item carries either a pair, from the catalogue, or a game type, from the pool list. With
    // pair "Diablo2" and "WarCraft3" active, "Diablo2" is wanted. With "Diablo2" or its partner
    // active, the item's empty game type is taken instead, so that an operator working on the
    // partner's tab is not moved to the base one.
    const QString wanted = pair.isEmpty() || active == pair || active == CdKeys::pairPartner(pair)
                               ? selected.first()->data(GameTypeRole).toString()
                               : pair;
    const int named = tabs->tabOfGameType(wanted);
    // Changing the tab emits currentChanged, which runs activeTabChanged. Setting the tab that is
    // already current emits nothing, so the else branch calls it directly; without that, a click
    // could not lead back from the account page to the key page.
    if (named >= 0 && named != tabs->currentIndex())
        tabs->setCurrentIndex(named);
    else
        activeTabChanged(tabs->currentIndex());
}

void TfTavroCdkey::chooseAccountGame(const QString &service)
{
    // Nothing on the tab strip changes here, so the active tab is still there when the operator
    // returns to the keys.
    m_ui->Panel_Game->setText(service);
    showPage(m_accountPage);
    m_accountPage->showPool(service);
}

void TfTavroCdkey::focusFilter()
{
    currentPage()->focusFilter();
}

void TfTavroCdkey::poolsChanged()
{
    // A timer already due within ViewRefreshMs is left alone, so steady changes cannot keep
    // putting the refresh off. A longer wait, as poolsChangedElsewhere may have started, is cut
    // short.
    if (!m_poolRefresh.isActive() || m_poolRefresh.remainingTime() > ViewRefreshMs)
        m_poolRefresh.start(ViewRefreshMs);
}

void TfTavroCdkey::poolsChangedElsewhere()
{
    // A timer that is running is never restarted here, so a refresh already on its way keeps its
    // time.
    if (!m_poolRefresh.isActive())
        m_poolRefresh.start(ElsewhereRefreshMs);
}

void TfTavroCdkey::refreshPools()
{
    // The lists come before the counts, since rebuilt items start without any. Both are done for a
    // hidden window too, because showTotals also writes the tray's tip.
    showPoolsOfTheList();
    refreshCounts();
    // A hidden window's views wait until it is shown.
    m_viewStale = !isVisible();
    if (!m_viewStale)
        currentPage()->refreshView();
}

void TfTavroCdkey::refreshCounts()
{
    m_keyPage->showCounts();
    m_accountPage->showCount();
    // showTotals also runs alone, when a page reports countsChanged.
    showTotals();
}

void TfTavroCdkey::showTotals()
{
    const QHash<QString, PoolTally> &tallies = m_keyPage->tallies();
    // The pairs from the tallies at hand: each costs a walk over the holders.
    QHash<QString, PairTally> pairs;
    // A pair needs an entry from both pools, so each base type is joined with the tally of its
    // partner. The result serves the status bar, the tip and every catalogue game of that pair.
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
        // No pair means an item that showPoolsOfTheList made, which stands for one pool and takes
        // that pool's own figures.
        if (pair.isEmpty()) {
            const PoolTally tally = tallies.value(item->data(GameTypeRole).toString());
            showCount(item, tally, tally.free, tally.total());
            continue;
        }
        const PairTally tally = pairs.value(pair);
        // The count is of whole pairs, while the warning follows the scarcer of the two pools.
        showCount(item, tally.scarcer(), tally.free(), tally.total());
    }
    QListWidget *services = m_ui->ListBox_SteamList;
    for (int row = 0; row < services->count(); ++row) {
        QListWidgetItem *item = services->item(row);
        const PoolTally tally = m_store->accounts().tally(item->text());
        // A service without entries has nothing to count, so it gets an empty count and stays out
        // of the tip and the dry list.
        if (tally.total() == 0) {
            item->setData(CountDelegate::CountRole, QString());
            continue;
        }
        showCount(item, tally, tally.free, tally.total());
        tip.append(tr("%1: %2 of %3 free").arg(item->text()).arg(tally.free).arg(tally.total()));
    }
    // Called with an empty list as well, which is what hides the button once no pool is dry.
    m_status->showExhausted(dry);
    m_tray->setToolTip(tip.join(u'\n'));
}

void TfTavroCdkey::refreshStatus()
{
    // A hidden window that is not attached asks for nothing. An attached one goes on asking, and
    // closeEvent leaves its timer running for that.
    if (isVisible() || m_service->isAttached())
        m_service->requestState();
}

void TfTavroCdkey::testClicked()
{
    // The compact form writes the JSON object on one line, without spaces or line breaks between
    // its parts.
    const QString text = QString::fromUtf8(QJsonDocument(QJsonObject{{u"command"_s, u"test"_s},
                                                                     {u"game"_s, u"테스트"_s},
                                                                     {u"ip"_s, GetLocalIP()}})
                                               .toJson(QJsonDocument::Compact));
    // The operator gets an answer either way: a false result from sendTest is reported in the
    // status bar like any other outcome.
    m_status->report(m_service->sendTest(text)
                         ? tr("The test message was sent.")
                         : tr("Only the server's own window sends the test message."));
}
