#include "KeyListText.h"
#include "StderrCapture.h"
#include "TestFiles.h"
#include "app/Server.h"
#include "common/AppVersion.h"
#include "console/AccountView.h"
#include "console/CountDelegate.h"
#include "console/GameTabs.h"
#include "console/KeyView.h"
#include "console/Notice.h"
#include "console/Pictures.h"
#include "console/RecentList.h"
#include "console/StatusPanel.h"
#include "console/TfSetup.h"
#include "console/TfTavroCdkey.h"
#include "console/Tray.h"
#include "console/UsagePage.h"
#include "link/AttachedService.h"
#include "link/ConsoleStore.h"
#include "link/LocalService.h"
#include "service/KeyService.h"
#include "ui_TfSetup.h"
#include "ui_TfTavroCdkey.h"
#include "update/PcType.h"
#include "update/UpdateFlow.h"

#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

// Not the default key: the window has to take it from cdset.ini.
constexpr quint16 StoreKey = 4660;

const QString Diablo2Tab = u"디아블로 2(오리지널)"_s;
const QString Diablo2ExpTab = u"디아블로 2(확장팩)"_s;
const QString WarCraft3Tab = u"워크래프트 3(오리지널)"_s;
const QString WarCraft3ExpTab = u"워크래프트 3(확장팩)"_s;

// The operator console on the offscreen platform: the real window on files in a temporary folder,
// always with its service not started, so that no port is ever opened.
class TestConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void windowStartsOnTheFirstTab();
    void captionCarriesTheVersion();
    void leftoverUpdaterIsDeletedAtStart();
    void catalogueAndUpdateNoticeAreShown();
    void tabChangeBeforeFirstShowOnlyNamesTheGame();
    void choosingATabSelectsItsGame_data();
    void choosingATabSelectsItsGame();
    void fourthTabSharesThePictureOfTheThird();
    void draggedTabKeepsItsGame();
    void choosingAnAccountGameShowsItsAccounts();
    void choosingACdkeyGameShowsTheActiveTab();
    void showingAgainSelectsTheActiveTab();

    void saveWritesTheSectionShown_data();
    void saveWritesTheSectionShown();
    void withoutACatalogueTheListsShowThePools();
    void statusBarShowsTheService();
    void attachedConsoleShowsTheServiceOrWhyNot();

    void keyViewShowsThePool();
    void storeChangesRefreshTheViewLaterAndOnce();
    void holderChangesKeepTheRows();
    void hiddenWindowRefreshesWhenShown();
    void accountChangeOnTheKeyPageLoadsNoAccounts();
    void accountViewMasksPasswords_data();
    void accountViewMasksPasswords();
    void unreadableEntryIsAMarkedRow();
    void clickedRowsFillTheMemo();
    void keyBoxKeepsItsPool();
    void clickedAccountFillsTheEdits();
    void dryPoolStaysMarked();
    void headerClicksSort_data();
    void headerClicksSort();
    void filterFindsKeysAndHolders_data();
    void filterFindsKeysAndHolders();
    void tickingARowWritesItsFlag();
    void messagesKeepTheLatestTwenty();
    void keyboardReachesTheForms();
    void tabOrderFollowsTheLayout();

    void savingKeys_data();
    void savingKeys();
    void tabLeavesTheKeyBox();
    void savingWithoutAGameAsksForOne();
    void refusedWriteIsShown();
    void addingAnAccount();
    void addingAListedIdAsksToReplaceItsPassword_data();
    void addingAListedIdAsksToReplaceItsPassword();
    void accountFormClearsOnAGameChange();
    void refusedAccountTextIsShownNotWritten_data();
    void refusedAccountTextIsShownNotWritten();
    void deletingRows_data();
    void deletingRows();
    void resettingTheFocusedRow_data();
    void resettingTheFocusedRow();

    void releasingAPcFreesAllItHolds();
    void settingsDialogShowsTheFile();
    void settingsSave_data();
    void settingsSave();
    void settingsCancelSavesNothing();

    void closingKeepsTheProgramRunning();
    void exitEndsTheProgram();
    void exitAsksWhileClientsHoldKeys_data();
    void exitAsksWhileClientsHoldKeys();
    void exitEndsTheProgramAlsoWhileHidden();
    void trayMenuAndPopupMenu();
    void usageActionShowsTheUsagePage();

private:
    void writeList(const QString &text);
    QString listText() const;
    QString setupText() const;
    TfTavroCdkey &openWindow(bool show = true);
    Ui::TfTavroCdkey &ui() { return m_window->ui(); }
    // Opens the window on the key view, or on the account view of `account` when it is given.
    ReportView *openOnView(const QString &account);
    void chooseAccountGame(const QString &service);
    void clickRow(ReportView *view, int row, Qt::KeyboardModifiers modifiers = {});
    void selectRows(ReportView *view, const QList<int> &rows);
    void runPopup(const QString &actionName);
    QString statusLabel(const QString &name) const;
    // The outcome of the operator's last command, as the message area holds it.
    QString lastMessage() const;
    // Makes the window the active one, as the keyboard needs.
    void activateWindow();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<ServiceLink> m_link;
    std::unique_ptr<ConsoleStore> m_store;
    std::unique_ptr<TfTavroCdkey> m_window;
    // What the window told or asked the operator, and the answer to its questions.
    QStringList m_notices;
    bool m_answer = true;
};

namespace {

// The rows as the view shows them, after sorting and filtering.
int rowCount(const ReportView *view)
{
    return view->model()->rowCount();
}

QString cell(const ReportView *view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

Qt::CheckState checkState(const ReportView *view, int row)
{
    return view->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>();
}

void setCheckState(ReportView *view, int row, Qt::CheckState state)
{
    view->model()->setData(view->model()->index(row, 0), state, Qt::CheckStateRole);
}

} // namespace

void TestConsole::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    writeFile(m_dir->filePath(u"cdset.ini"_s), "[setup]\nstore_key=4660\n");
    m_notices.clear();
    m_answer = true;
    SetNoticeHook([this](const Notice &notice) {
        m_notices.append(notice.text);
        return m_answer;
    });
}

void TestConsole::cleanup()
{
    m_window.reset();
    m_store.reset();
    m_link.reset();
    m_server.reset();
    m_dir.reset();
    SetNoticeHook({});
}

void TestConsole::writeList(const QString &text)
{
    writeFile(m_dir->filePath(u"List.ini"_s), withStoredTexts(StoreKey, text).toUtf8());
}

QString TestConsole::listText() const
{
    return QString::fromUtf8(readFile(m_dir->filePath(u"List.ini"_s)));
}

QString TestConsole::setupText() const
{
    return QString::fromUtf8(readFile(m_dir->filePath(u"cdset.ini"_s)));
}

TfTavroCdkey &TestConsole::openWindow(bool show)
{
    // Never started: no port is opened and no web request made.
    m_server = std::make_unique<Server>(m_dir->path(), QCoreApplication::applicationFilePath());
    m_link = std::make_unique<LocalService>(m_server->service(), m_server->operations(),
                                            m_server->updates());
    m_store = std::make_unique<ConsoleStore>(m_dir->path());
    m_window = std::make_unique<TfTavroCdkey>(*m_link, *m_store, m_dir->path());
    if (show)
        m_window->show();
    return *m_window;
}

ReportView *TestConsole::openOnView(const QString &account)
{
    openWindow();
    if (account.isEmpty())
        return ui().EasyListview;
    chooseAccountGame(account);
    return ui().EasyListview_ID;
}

void TestConsole::chooseAccountGame(const QString &service)
{
    m_window->setGameLists({{u"Diablo II"_s}, {u"RockStar"_s, service}, {u"Diablo2"_s}});
    QListWidget *list = ui().ListBox_SteamList;
    QListWidgetItem *item = list->findItems(service, Qt::MatchExactly).constFirst();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void TestConsole::clickRow(ReportView *view, int row, Qt::KeyboardModifiers modifiers)
{
    // Right of the check box, so that the click selects without ticking.
    const QRect rect = view->visualRect(view->model()->index(row, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                      QPoint(view->columnViewportPosition(1) + 20, rect.center().y()));
}

void TestConsole::selectRows(ReportView *view, const QList<int> &rows)
{
    view->clearSelection();
    for (const int row : rows)
        clickRow(view, row, Qt::ControlModifier);
}

QString TestConsole::statusLabel(const QString &name) const
{
    return m_window->statusBar()->findChild<QLabel *>(name)->text();
}

void TestConsole::activateWindow()
{
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

QString TestConsole::lastMessage() const
{
    const QList<StatusPanel::Message> &messages = m_window->status().messages();
    return messages.isEmpty() ? QString() : messages.constLast().text;
}

void TestConsole::runPopup(const QString &actionName)
{
    auto *action = m_window->popupMenu().findChild<QAction *>(actionName);
    QVERIFY(action);
    action->trigger();
}

void TestConsole::leftoverUpdaterIsDeletedAtStart()
{
    const QString updater = m_dir->filePath(u"kuvo.exe"_s);
    writeFile(updater, "left from the last update");
    openWindow();
    QVERIFY(!QFile::exists(updater));
}

void TestConsole::catalogueAndUpdateNoticeAreShown()
{
    TfTavroCdkey &window = openWindow();
    // Tests never let the update timer ask the web.
    QVERIFY(!m_server->updates().timer().isActive());
    chooseAccountGame(u"Steam"_s);
    QCOMPARE(ui().ListBox_SteamList->selectedItems().size(), 1);

    Q_EMIT m_server->updates().gameListsChanged(
        {{u"Diablo II"_s, u"Warcraft III"_s}, {u"Steam"_s}, {u"Diablo2"_s, u"WarCraft3"_s}});
    const auto texts = [](const QListWidget *list) {
        QStringList items;
        for (int row = 0; row < list->count(); ++row)
            items.append(list->item(row)->text());
        return items;
    };
    QCOMPARE(texts(ui().ListBox_CdkeyList), QStringList({u"Diablo II"_s, u"Warcraft III"_s}));
    QCOMPARE(texts(ui().ListBox_SteamList), QStringList{u"Steam"_s});
    QVERIFY(ui().ListBox_SteamList->selectedItems().isEmpty());
    // Refilling the lists chooses nothing.
    QCOMPARE(window.gameType(), u"Steam"_s);
    QCOMPARE(statusLabel(u"Status_note"_s), QString());

    Q_EMIT m_server->updates().updateNotice(u"Rired Odidod Update"_s, u"Updating now"_s);
    QCOMPARE(m_notices, QStringList{u"Updating now"_s});
}

void TestConsole::windowStartsOnTheFirstTab()
{
    writeList(u"[Diablo2]\n<AAAA-1111>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    QCOMPARE(ui().ChromeTabs->objectName(), u"ChromeTabs"_s);
    QCOMPARE(ui().ChromeTabs->count(), 4);
    const QStringList captions = {Diablo2Tab, Diablo2ExpTab, WarCraft3Tab, WarCraft3ExpTab};
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(ui().ChromeTabs->tabText(i), captions.at(i));
    // The default size shows every tab whole.
    QVERIFY(window.centralWidget()->width() >= 736);
    QVERIFY(ui().ChromeTabs->tabRect(3).right() < ui().ChromeTabs->width());
    QVERIFY(ui().ChromeTabs->isMovable());
    QVERIFY(ui().ChromeTabs->usesScrollButtons());
    QVERIFY(!ui().ChromeTabs->tabsClosable());
    QCOMPARE(ui().Panel_Game->text(), Diablo2Tab);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    QCOMPARE(window.gameType(), u"Diablo2"_s);
    QCOMPARE(rowCount(ui().EasyListview), 1);
    QVERIFY(!ui().GroupBox_SetID->isVisible());
    QCOMPARE(ui().Button_Test->isHidden(), PcType() != u"test");
    QCOMPARE(ui().GroupBox_SetCdkey->title(), u"시디키 추가 / 저장"_s);
    QCOMPARE(ui().Button_EditAndSave->text(), u" 추가 / 저장"_s);
    QCOMPARE(ui().GroupBox_SetID->title(), u"자동 로그인 ID, Pass"_s);
    QCOMPARE(ui().Button_SetID->text(), u"추가/저장"_s);
    QCOMPARE(ui().Panel_GameList->width(), 185);
    QCOMPARE(ui().Edit_Pass->echoMode(), QLineEdit::Password);
}

void TestConsole::captionCarriesTheVersion()
{
    TfTavroCdkey &window = openWindow(false);
    const QString version = GetAppVersionStr(QCoreApplication::applicationFilePath());
    QCOMPARE(window.windowTitle(), u"Rolvan Sever [%1]"_s.arg(version));
    QVERIFY(version != u"0.0.0.0");
}

void TestConsole::tabChangeBeforeFirstShowOnlyNamesTheGame()
{
    writeList(u"[WarCraft3]\n<WWWW-3333>=1\n"_s);
    TfTavroCdkey &window = openWindow(false);
    QCOMPARE(ui().Panel_Game->text(), Diablo2Tab);
    ui().ChromeTabs->setCurrentIndex(2);
    QCOMPARE(ui().Panel_Game->text(), WarCraft3Tab);
    QCOMPARE(window.gameType(), QString());
    QCOMPARE(rowCount(ui().EasyListview), 0);

    window.show();
    QCOMPARE(window.gameType(), u"WarCraft3"_s);
    QCOMPARE(rowCount(ui().EasyListview), 1);
}

void TestConsole::choosingATabSelectsItsGame_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("gameType");
    QTest::addColumn<QString>("key");

    QTest::newRow("tab 1") << 0 << Diablo2Tab << u"Diablo2"_s << u"D2-BASE"_s;
    QTest::newRow("tab 2") << 1 << Diablo2ExpTab << u"Diablo2_Exp"_s << u"D2-EXP"_s;
    QTest::newRow("tab 3") << 2 << WarCraft3Tab << u"WarCraft3"_s << u"W3-BASE"_s;
    QTest::newRow("tab 4") << 3 << WarCraft3ExpTab << u"WarCraft3_Exp"_s << u"W3-EXP"_s;
}

void TestConsole::choosingATabSelectsItsGame()
{
    QFETCH(int, tab);
    QFETCH(QString, caption);
    QFETCH(QString, gameType);
    QFETCH(QString, key);

    writeList(u"[Diablo2]\n<D2-BASE>=1\n[Diablo2_Exp]\n<D2-EXP>=1\n"
              u"[WarCraft3]\n<W3-BASE>=1\n[WarCraft3_Exp]\n<W3-EXP>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    chooseAccountGame(u"Steam"_s);
    // Tab 1 is active already: come from another tab so that choosing it is a change.
    ui().ChromeTabs->setCurrentIndex(tab == 0 ? 1 : 0);
    ui().ChromeTabs->setCurrentIndex(tab);
    QCOMPARE(window.gameType(), gameType);
    QCOMPARE(ui().Panel_Game->text(), caption);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    QVERIFY(!ui().GroupBox_SetID->isVisible());
    QCOMPARE(rowCount(ui().EasyListview), 1);
    QCOMPARE(cell(ui().EasyListview, 0, 1), key);
}

void TestConsole::fourthTabSharesThePictureOfTheThird()
{
    openWindow(false);
    const auto image = [](const QIcon &icon) {
        return icon.pixmap(16, 16).toImage();
    };
    QCOMPARE(image(ui().ChromeTabs->tabIcon(3)), image(tabPicture(3)));
    QCOMPARE(image(ui().ChromeTabs->tabIcon(2)), image(tabPicture(3)));
    QCOMPARE(image(ui().ChromeTabs->tabIcon(0)), image(tabPicture(1)));
    QCOMPARE(image(ui().ChromeTabs->tabIcon(1)), image(tabPicture(2)));
    QVERIFY(image(tabPicture(1)) != image(tabPicture(3)));
    QCOMPARE(programIcon().availableSizes().size(), 6);
}

void TestConsole::draggedTabKeepsItsGame()
{
    writeList(u"[WarCraft3_Exp]\n<W3-EXP>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    ui().ChromeTabs->moveTab(3, 0);
    ui().ChromeTabs->setCurrentIndex(0);
    QCOMPARE(ui().ChromeTabs->tabText(0), WarCraft3ExpTab);
    QCOMPARE(window.gameType(), u"WarCraft3_Exp"_s);
    QCOMPARE(cell(ui().EasyListview, 0, 1), u"W3-EXP"_s);
}

void TestConsole::choosingAnAccountGameShowsItsAccounts()
{
    writeList(u"[Steam]\n<cafe01>_77=<secret>\n[UseSteam]\n<cafe01>_77=10.0.0.5\n"_s);
    TfTavroCdkey &window = openWindow();
    ui().ListBox_CdkeyList->setCurrentRow(0);
    chooseAccountGame(u"Steam"_s);
    QCOMPARE(window.gameType(), u"Steam"_s);
    QCOMPARE(ui().Panel_Game->text(), u"Steam"_s);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"AutoLogin"_s);
    QVERIFY(ui().ListBox_CdkeyList->selectedItems().isEmpty());
    QVERIFY(ui().GroupBox_SetID->isVisible());
    ReportView *view = ui().EasyListview_ID;
    QCOMPARE(rowCount(view), 1);
    QCOMPARE(view->model()->columnCount(), 4);
    const QStringList cells = {cell(view, 0, 0), cell(view, 0, 1), cell(view, 0, 2),
                               cell(view, 0, 3)};
    QCOMPARE(cells, QStringList({u"1"_s, u"cafe01"_s, u"••••"_s, u"10.0.0.5"_s}));
    // Accounts cannot be switched off: no such count.
    QCOMPARE(ui().Label_IDStatus->text(), u"Free: 0    Held: 1    All in use"_s);
}

void TestConsole::choosingACdkeyGameShowsTheActiveTab()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n[Diablo2_Exp]\n<EEEE>=1\n[Steam]\n<cafe01>_1=<pw>\n"_s);
    TfTavroCdkey &window = openWindow();
    ui().ChromeTabs->setCurrentIndex(1);
    chooseAccountGame(u"Steam"_s);
    QListWidget *list = ui().ListBox_CdkeyList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    // "Diablo II" is served from the active tab's pair: the header, the page, the game type and
    // the rows all name that tab's pool.
    QCOMPARE(ui().Panel_Game->text(), Diablo2ExpTab);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    QVERIFY(ui().ListBox_SteamList->selectedItems().isEmpty());
    QCOMPARE(window.gameType(), u"Diablo2_Exp"_s);
    QCOMPARE(cell(ui().EasyListview, 0, 1), u"EEEE"_s);
}

void TestConsole::showingAgainSelectsTheActiveTab()
{
    writeList(u"[Diablo2_Exp]\n<EEEE>=1\n[Steam]\n<cafe01>_1=<pw>\n"_s);
    TfTavroCdkey &window = openWindow();
    ui().ChromeTabs->setCurrentIndex(1);
    chooseAccountGame(u"Steam"_s);
    window.hide();
    writeList(u"[Diablo2_Exp]\n<EEEE>=1\n<FFFF>=0\n[Steam]\n<cafe01>_1=<pw>\n"_s);
    window.show();
    QCOMPARE(window.gameType(), u"Diablo2_Exp"_s);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    QCOMPARE(rowCount(ui().EasyListview), 2);
    QCOMPARE(ui().Panel_Game->text(), Diablo2ExpTab);
}

void TestConsole::saveWritesTheSectionShown_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("section"); // where the typed key is saved; empty: nowhere

    // Steps: "tab N", "key game" (click "Diablo II" in the CD-key list, or the game named after
    // it), "account game",
    // "key down" (keyboard in the account list), "wheel" (over the tab strip).
    QTest::newRow("tab") << QStringList{u"tab 3"_s} << u"WarCraft3"_s;
    QTest::newRow("account game, then the key list")
        << QStringList{u"tab 2"_s, u"account game"_s, u"key game"_s} << u"Diablo2_Exp"_s;
    QTest::newRow("a game of the CD-key list brings its pair's base tab")
        << QStringList{u"tab 2"_s, u"key game Warcraft III"_s} << u"WarCraft3"_s;
    QTest::newRow("a tab of the game's pair stays")
        << QStringList{u"tab 4"_s, u"account game"_s, u"key game Warcraft III"_s}
        << u"WarCraft3_Exp"_s;
    QTest::newRow("the wheel only scrolls")
        << QStringList{u"tab 3"_s, u"wheel"_s} << u"WarCraft3"_s;
    QTest::newRow("keyboard in the account list chooses the game")
        << QStringList{u"account game"_s, u"key down"_s} << QString();
}

void TestConsole::saveWritesTheSectionShown()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, section);

    writeList(u"[RockStar]\n<rs>_1=<pw>\n[Steam]\n<st>_1=<pw>\n"_s);
    TfTavroCdkey &window = openWindow();
    window.setGameLists({{u"Diablo II"_s, u"Warcraft III"_s},
                         {u"RockStar"_s, u"Steam"_s},
                         {u"Diablo2"_s, u"WarCraft3"_s}});
    for (const QString &step : std::as_const(steps)) {
        if (step.startsWith(u"tab "_s)) {
            ui().ChromeTabs->setCurrentIndex(step.mid(4).toInt() - 1);
        } else if (step.startsWith(u"key game"_s)) {
            QListWidget *list = ui().ListBox_CdkeyList;
            QListWidgetItem *item = list->item(step.endsWith(u"Warcraft III"_s) ? 1 : 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(item).center());
        } else if (step == u"account game") {
            QListWidget *list = ui().ListBox_SteamList;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(0)).center());
        } else if (step == u"key down") {
            QTest::keyClick(ui().ListBox_SteamList, Qt::Key_Down);
        } else if (step == u"wheel") {
            QWheelEvent wheel(QPointF(10, 10), ui().ChromeTabs->mapToGlobal(QPointF(10, 10)), {},
                              QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(ui().ChromeTabs, &wheel);
        }
    }
    if (section.isEmpty()) {
        // The account page is in front, for the game the keyboard moved to.
        QCOMPARE(window.gameType(), u"Steam"_s);
        QCOMPARE(ui().Panel_Game->text(), u"Steam"_s);
        QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"AutoLogin"_s);
        return;
    }
    // Game type, tab, header and page name the same pool, and the save goes there.
    QCOMPARE(window.gameType(), section);
    QCOMPARE(ui().ChromeTabs->activeGameType(), section);
    QCOMPARE(ui().Panel_Game->text(), ui().ChromeTabs->activeCaption());
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    ui().Memo->setPlainText(u"TYPED"_s);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QVERIFY(
        listText().contains(u"[%1]\n%2=1"_s.arg(section, withStoredTexts(StoreKey, u"<TYPED>"_s))));
}

void TestConsole::withoutACatalogueTheListsShowThePools()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n[Steam]\n<st>_1=<pw>\n[UseSteam]\n<st>_1=10.0.0.2\n"_s);
    TfTavroCdkey &window = openWindow();
    QCOMPARE(ui().ListBox_SteamList->count(), 1);
    QCOMPARE(ui().ListBox_SteamList->item(0)->text(), u"Steam"_s);
    QCOMPARE(ui().ListBox_CdkeyList->count(), 4);
    QVERIFY(!statusLabel(u"Status_note"_s).isEmpty());
    // An item of the CD-key list that names a tab chooses that tab.
    QListWidget *list = ui().ListBox_CdkeyList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(3)).center());
    QCOMPARE(window.gameType(), u"WarCraft3_Exp"_s);
    QCOMPARE(ui().ChromeTabs->activeCaption(), WarCraft3ExpTab);
    // The catalogue replaces them once it comes.
    window.setGameLists({{u"Diablo II"_s}, {u"Steam"_s, u"RockStar"_s}, {u"Diablo2"_s}});
    QCOMPARE(ui().ListBox_CdkeyList->count(), 1);
    QCOMPARE(statusLabel(u"Status_note"_s), QString());
}

void TestConsole::attachedConsoleShowsTheServiceOrWhyNot()
{
    // As another process would run it: only the status endpoint, on loopback.
    writeFile(m_dir->filePath(u"cdset.ini"_s),
              "[setup]\nstore_key=4660\n[status]\naddress=127.0.0.1:0\ntoken=t0k\n");
    m_server = std::make_unique<Server>(m_dir->path(), QCoreApplication::applicationFilePath());
    m_server->operations().start();
    writeFile(m_dir->filePath(u"cdset.ini"_s),
              u"[setup]\nstore_key=4660\n[status]\naddress=127.0.0.1:%1\ntoken=t0k\n"_s
                  .arg(m_server->operations().statusPort())
                  .toUtf8());
    m_store = std::make_unique<ConsoleStore>(m_dir->path());
    m_link = std::make_unique<AttachedService>(m_dir->path(), m_store->settings());
    m_window = std::make_unique<TfTavroCdkey>(*m_link, *m_store, m_dir->path());
    m_window->show();
    QTRY_VERIFY(statusLabel(u"Status_endpoints"_s).startsWith(u"Not listening: "_s));
    QCOMPARE(statusLabel(u"Status_clients"_s), u"Clients alive: 0"_s);

    m_server->operations().stop();
    QTRY_VERIFY(
        statusLabel(u"Status_endpoints"_s).startsWith(u"The server's status cannot be read: "_s));
    QVERIFY(!m_window->statusBar()->findChild<QLabel *>(u"Status_clients"_s)->isVisible());
    // The pools are the console's to edit all the same.
    ui().Memo->setPlainText(u"TYPED"_s);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QVERIFY(listText().contains(withStoredTexts(StoreKey, u"<TYPED>"_s)));
}

void TestConsole::statusBarShowsTheService()
{
    writeList(u"[Diablo2]\n<B1>=1\n<B2>=1\n[Diablo2_Exp]\n<E1>=1\n[WarCraft3]\n<W1>=1\n"_s);
    openWindow();
    // The tests never open the endpoints.
    QVERIFY(statusLabel(u"Status_endpoints"_s).startsWith(u"Not listening: "_s));
    QCOMPARE(statusLabel(u"Status_clients"_s), u"Clients alive: 0"_s);
    QCOMPARE(statusLabel(u"Status_requests"_s), u"Requests/min: 0"_s);
    QCOMPARE(statusLabel(u"Status_lastRequest"_s), u"No request yet"_s);
    QCOMPARE(statusLabel(u"Status_pairs"_s), u"Pairs free: D2 1, W3 0"_s);
    // The game lists count free and all pairs or accounts beside each name.
    m_window->setGameLists(
        {{u"Diablo II"_s, u"Warcraft III"_s}, {}, {u"Diablo2"_s, u"WarCraft3"_s}});
    const auto count = [this](int row) {
        return ui().ListBox_CdkeyList->item(row)->data(CountDelegate::CountRole).toString();
    };
    QCOMPARE(count(0), u"1/1"_s);
    QCOMPARE(count(1), u"0/0"_s);
    QCOMPARE(ui().ListBox_CdkeyList->item(0)->text(), u"Diablo II"_s);
}

void TestConsole::keyViewShowsThePool()
{
    writeList(u"[Diablo2]\n<AAAA-1111>=1\n<BBBB-2222>=0\n<CCCC-3333>=1\n<DDDD-4444>=x\n"
              u"[UseCdkey]\n<CCCC-3333>=192.168.0.21\n"_s);
    const QString before = listText();
    openWindow();
    // Showing the rows writes nothing back (DDDD-4444 would become "0").
    QCOMPARE(listText(), before);
    ReportView *view = ui().EasyListview;
    QCOMPARE(view->model()->columnCount(), 3);
    const QStringList captions = {view->model()->headerData(0, Qt::Horizontal).toString(),
                                  view->model()->headerData(1, Qt::Horizontal).toString(),
                                  view->model()->headerData(2, Qt::Horizontal).toString()};
    QCOMPARE(captions, QStringList({u"Num"_s, u"CD Key"_s, u"Status"_s}));
    QCOMPARE(view->columnWidth(1), 300);
    QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    QStringList rows;
    for (int i = 0; i < rowCount(view); ++i) {
        rows.append(u"%1 %2 %3 %4"_s.arg(cell(view, i, 0), cell(view, i, 1), cell(view, i, 2))
                        .arg(checkState(view, i) == Qt::Checked));
    }
    QCOMPARE(rows, QStringList({u"1 AAAA-1111  1"_s, u"2 BBBB-2222  0"_s,
                                u"3 CCCC-3333 192.168.0.21 1"_s, u"4 DDDD-4444  0"_s}));
    QCOMPARE(ui().Label_CdkeyStatus->text(), u"Free: 1    Held: 1    Switched off: 2"_s);
    // Held rows stand out, switched-off rows are greyed.
    const auto cellData = [view](int row, int role) {
        return view->model()->index(row, 1).data(role);
    };
    QVERIFY(cellData(2, Qt::BackgroundRole).isValid());
    QVERIFY(!cellData(0, Qt::BackgroundRole).isValid());
    QVERIFY(cellData(1, Qt::ForegroundRole).isValid());
    QVERIFY(!cellData(0, Qt::ForegroundRole).isValid());
}

void TestConsole::storeChangesRefreshTheViewLaterAndOnce()
{
    writeList(u"[Diablo2]\n<B1>=1\n<B2>=1\n[Diablo2_Exp]\n<E1>=1\n<E2>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    CdKeys &keys = window.store().cdKeys();
    QSignalSpy changed(&ui().EasyListview->pool(), &QAbstractItemModel::dataChanged);
    // As request handling does it: no view work on the way.
    keys.Set_Cdkey(u"Diablo2"_s, u"B1"_s, u"10.0.0.2"_s);
    keys.Set_Cdkey(u"Diablo2_Exp"_s, u"E1"_s, u"10.0.0.2"_s);
    keys.Set_Cdkey(u"Diablo2"_s, u"B2"_s, u"10.0.0.3"_s);
    QCOMPARE(cell(ui().EasyListview, 0, 2), QString());

    QTRY_COMPARE(cell(ui().EasyListview, 1, 2), u"10.0.0.3"_s);
    QCOMPARE(cell(ui().EasyListview, 0, 2), u"10.0.0.2"_s);
    // One refresh for the three changes, touching only the two rows of this pool.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(ui().Label_CdkeyStatus->text(),
             u"Free: 0    Held: 2    Switched off: 0    All in use"_s);
    QCOMPARE(statusLabel(u"Status_pairs"_s), u"Pairs free: D2 0, W3 0"_s);
    QVERIFY(window.tray().toolTip().contains(u"Pairs free: D2 0, W3 0"_s));
}

void TestConsole::holderChangesKeepTheRows()
{
    writeList(u"[Diablo2]\n<B1>=1\n<B2>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    CdKeys &keys = window.store().cdKeys();
    ReportView *view = ui().EasyListview;
    clickRow(view, 1);
    QSignalSpy reset(view->model(), &QAbstractItemModel::modelReset);

    // A hand-out changes one cell: the rows and the operator's selection stay.
    keys.Set_Cdkey(u"Diablo2"_s, u"B2"_s, u"10.0.0.3"_s);
    QTRY_COMPARE(cell(view, 1, 2), u"10.0.0.3"_s);
    QCOMPARE(view->selectedPoolRows(), QList<int>{1});
    QCOMPARE(view->currentPoolRow(), 1);

    // A release and a switched-off key show the same way; a new key is a new row.
    keys.Clear_All_Key(u"10.0.0.3"_s, UsageEvent::Reason::ClientAsked);
    keys.setKeyEnabled(u"Diablo2"_s, u"B1"_s, false);
    keys.addKeys(u"Diablo2"_s, {u"B3"_s});
    QTRY_COMPARE(rowCount(view), 3);
    QCOMPARE(cell(view, 1, 2), QString());
    QCOMPARE(checkState(view, 0), Qt::Unchecked);
    QCOMPARE(cell(view, 2, 1), u"B3"_s);
    QCOMPARE(view->selectedPoolRows(), QList<int>{1});
    QCOMPARE(reset.size(), 0);
    QCOMPARE(ui().Label_CdkeyStatus->text(), u"Free: 2    Held: 0    Switched off: 1"_s);
}

void TestConsole::hiddenWindowRefreshesWhenShown()
{
    writeList(u"[Diablo2]\n<B1>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    window.hide();
    window.store().cdKeys().Set_Cdkey(u"Diablo2"_s, u"B1"_s, u"10.0.0.2"_s);
    // The counts follow at once; the rows wait for the window.
    QTRY_COMPARE(ui().Label_CdkeyStatus->text(),
                 u"Free: 0    Held: 1    Switched off: 0    All in use"_s);
    QCOMPARE(cell(ui().EasyListview, 0, 2), QString());
    window.show();
    QCOMPARE(cell(ui().EasyListview, 0, 2), u"10.0.0.2"_s);
}

void TestConsole::accountChangeOnTheKeyPageLoadsNoAccounts()
{
    writeList(u"[Diablo2]\n<SECRET-KEY>=1\n[Steam]\n<cafe>_1=<pw>\n"_s);
    TfTavroCdkey &window = openWindow();
    ui().Memo->setPlainText(u"typed"_s);
    StderrCapture log;
    window.store().accounts().Set_AutoLoginId(u"Steam"_s, u"cafe"_s, u"1"_s, u"10.0.0.2"_s);
    QTRY_VERIFY(window.tray().toolTip().contains(u"Steam: 0 of 1 free"_s));
    QCOMPARE(rowCount(ui().EasyListview_ID), 0);
    QVERIFY(log.lines().filter(u"SECRET-KEY"_s).isEmpty());
    // What the operator types stays, and the page too.
    QCOMPARE(ui().Memo->toPlainText(), u"typed"_s);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    // Nor would the account loader decode a key section, whoever asked it to.
    QVERIFY(window.store().accounts().rows(u"Diablo2"_s).isEmpty());
}

void TestConsole::accountViewMasksPasswords_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("shown");

    // Neither a character nor the length of a password shows.
    QTest::newRow("six characters") << u"abcdef"_s << u"••••"_s;
    QTest::newRow("odd length") << u"abcde"_s << u"••••"_s;
    QTest::newRow("one character") << u"x"_s << u"••••"_s;
    QTest::newRow("long") << u"correct-horse-battery"_s << u"••••"_s;
}

void TestConsole::accountViewMasksPasswords()
{
    QFETCH(QString, password);
    QFETCH(QString, shown);

    writeList(u"[Steam]\n<id>_1=<%1>\n"_s.arg(password));
    openWindow();
    chooseAccountGame(u"Steam"_s);
    QCOMPARE(cell(ui().EasyListview_ID, 0, 2), shown);
}

void TestConsole::unreadableEntryIsAMarkedRow()
{
    writeList(u"[Diablo2]\n<AAAA>=1\nnot-hex=1\n[Diablo2_Exp]\n<EEEE>=1\n"_s);
    StderrCapture log;
    TfTavroCdkey &window = openWindow();
    QVERIFY(log.lines().filter(u"ProcessExcept"_s).isEmpty());
    ReportView *view = ui().EasyListview;
    QCOMPARE(rowCount(view), 2);
    QCOMPARE(cell(view, 1, 1), u"Unreadable entry, line 3"_s);
    QVERIFY(view->model()->index(1, 1).data(Qt::BackgroundRole).isValid());
    QCOMPARE(ui().Label_CdkeyStatus->text(),
             u"Free: 1    Held: 0    Switched off: 0    Unreadable: 1"_s);
    // Selecting it copies no key, and the view goes on with the next tab.
    selectRows(view, {0, 1});
    QCOMPARE(ui().Memo->toPlainText(), u"AAAA"_s);
    ui().ChromeTabs->setCurrentIndex(1);
    QCOMPARE(window.gameType(), u"Diablo2_Exp"_s);
    QCOMPARE(rowCount(view), 1);
}

void TestConsole::clickedRowsFillTheMemo()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n<CCCC>=1\n"_s);
    openWindow();
    ReportView *view = ui().EasyListview;
    clickRow(view, 2);
    QCOMPARE(ui().Memo->toPlainText(), u"CCCC"_s);
    clickRow(view, 0, Qt::ControlModifier);
    QCOMPARE(ui().Memo->toPlainText(), u"AAAA\nCCCC"_s);
    clickRow(view, 1);
    QCOMPARE(ui().Memo->toPlainText(), u"BBBB"_s);
    clickRow(view, 2, Qt::ShiftModifier);
    QCOMPARE(ui().Memo->toPlainText(), u"BBBB\nCCCC"_s);
    // What the operator typed is never replaced by a click.
    ui().Memo->setPlainText(u"typed"_s);
    clickRow(view, 0);
    QCOMPARE(ui().Memo->toPlainText(), u"typed"_s);
    ui().Memo->clear();
    clickRow(view, 0);
    QCOMPARE(ui().Memo->toPlainText(), u"AAAA"_s);
}

void TestConsole::keyBoxKeepsItsPool()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n[WarCraft3]\n<WWWW>=1\n"_s);
    openWindow();
    QCOMPARE(ui().Label_MemoPool->text(), u"Saves into: %1"_s.arg(Diablo2Tab));
    ui().Memo->setPlainText(u"D2-TYPED"_s);
    GameTabs *tabs = ui().ChromeTabs;
    tabs->setCurrentIndex(tabs->tabOfGameType(u"WarCraft3"_s));
    // The box keeps its text and says where it goes; a click on the tab's rows leaves it.
    QCOMPARE(ui().Memo->toPlainText(), u"D2-TYPED"_s);
    QVERIFY(ui().Label_MemoPool->text().startsWith(
        u"Saves into: %1 (not the tab shown"_s.arg(Diablo2Tab)));
    clickRow(ui().EasyListview, 0);
    QCOMPARE(ui().Memo->toPlainText(), u"D2-TYPED"_s);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QCOMPARE(
        listText(),
        withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=1\n<D2-TYPED>=1\n[WarCraft3]\n<WWWW>=1\n"_s));
    QCOMPARE(lastMessage(), Diablo2Tab + u": 1 keys added, 0 already listed."_s);
    // Empty again, the box belongs to the tab shown.
    QCOMPARE(ui().Label_MemoPool->text(), u"Saves into: %1"_s.arg(WarCraft3Tab));
    ui().Memo->setPlainText(u"W3-TYPED"_s);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QVERIFY(listText().contains(withStoredTexts(StoreKey, u"<WWWW>=1\n<W3-TYPED>=1"_s)));
}

void TestConsole::clickedAccountFillsTheEdits()
{
    writeList(u"[Steam]\n<cafe01>_1=<pw0001>\n<cafe02>_2=<secret>\n"_s);
    openWindow();
    chooseAccountGame(u"Steam"_s);
    clickRow(ui().EasyListview_ID, 1);
    QCOMPARE(ui().Edit_ID->text(), u"cafe02"_s);
    // Never the masked password: saving it would store the mask.
    QCOMPARE(ui().Edit_Pass->text(), QString());
    clickRow(ui().EasyListview_ID, 0);
    QCOMPARE(ui().Edit_ID->text(), u"cafe01"_s);
    // A typed ID or password is never replaced by a click.
    ui().Edit_Pass->setText(u"typed"_s);
    clickRow(ui().EasyListview_ID, 1);
    QCOMPARE(ui().Edit_ID->text(), u"cafe01"_s);
    QCOMPARE(ui().Edit_Pass->text(), u"typed"_s);
    ui().Edit_Pass->clear();
    ui().Edit_ID->setText(u"new-id"_s);
    clickRow(ui().EasyListview_ID, 1);
    QCOMPARE(ui().Edit_ID->text(), u"new-id"_s);
    ui().CheckBox_ShowPass->setChecked(true);
    QCOMPARE(ui().Edit_Pass->echoMode(), QLineEdit::Normal);
    ui().CheckBox_ShowPass->setChecked(false);
    QCOMPARE(ui().Edit_Pass->echoMode(), QLineEdit::Password);
}

void TestConsole::dryPoolStaysMarked()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n[Diablo2_Exp]\n<EEEE>=1\n<FFFF>=1\n[Steam]\n<a1>_1=<p1>\n"
              u"[UseCdkey]\n<AAAA>=10.0.0.2\n<EEEE>=10.0.0.2\n[UseSteam]\n<a1>_1=10.0.0.3\n"_s);
    openWindow();
    m_window->setGameLists({{u"Diablo II"_s}, {u"Steam"_s}, {u"Diablo2"_s}});
    const GameTabs *tabs = ui().ChromeTabs;
    const auto tabCount = [tabs](const QString &type) {
        return qobject_cast<QLabel *>(
                   tabs->tabButton(tabs->tabOfGameType(type), QTabBar::RightSide))
            ->text();
    };
    const QListWidgetItem *diablo = ui().ListBox_CdkeyList->item(0);
    const QListWidgetItem *steam = ui().ListBox_SteamList->item(0);
    auto *exhausted = m_window->statusBar()->findChild<QToolButton *>(u"Status_exhausted"_s);
    QCOMPARE(tabCount(u"Diablo2"_s), u"0/1 all in use"_s);
    QCOMPARE(tabCount(u"Diablo2_Exp"_s), u"1/2"_s);
    QCOMPARE(diablo->data(CountDelegate::CountRole).toString(), u"0/1 all in use"_s);
    QVERIFY(diablo->data(CountDelegate::DryRole).toBool());
    QCOMPARE(steam->data(CountDelegate::CountRole).toString(), u"0/1 all in use"_s);
    QVERIFY(ui().Label_CdkeyStatus->text().endsWith(u"All in use"_s));
    QVERIFY(!exhausted->isHidden());
    QCOMPARE(exhausted->text(), u"All in use: Diablo II (1/1), Steam (1/1)"_s);

    // Denied requests, as the service tells them, open from the status bar, newest first.
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const auto denial = [](const QDateTime &time, const QString &pool, const QString &ip) {
        UsageEvent event;
        event.time = time;
        event.kind = UsageEvent::Kind::Denial;
        event.pool = pool;
        event.clientIp = ip;
        return event;
    };
    ServiceState state;
    state.recentDenials = {denial(at.addSecs(-5), u"Diablo2"_s, u"10.0.0.7"_s),
                           denial(at, u"Steam"_s, u"10.0.0.8"_s)};
    Q_EMIT m_link->stateArrived(state);
    exhausted->click();
    QTreeWidget &denials = m_window->denialList().list();
    QVERIFY(m_window->denialList().isVisible());
    QCOMPARE(denials.topLevelItemCount(), 2);
    QCOMPARE(denials.topLevelItem(0)->text(0), at.toLocalTime().toString(u"MM-dd HH:mm:ss"));
    QCOMPARE(denials.topLevelItem(0)->text(1), u"10.0.0.8"_s);
    QCOMPARE(denials.topLevelItem(0)->text(2), u"Steam"_s);
    QCOMPARE(denials.topLevelItem(1)->text(2), Diablo2Tab);

    // A key back, and the marks go.
    clickRow(ui().EasyListview, 0);
    runPopup(u"N_Clear"_s);
    QTRY_COMPARE(tabCount(u"Diablo2"_s), u"1/1"_s);
    QVERIFY(!diablo->data(CountDelegate::DryRole).toBool());
    QCOMPARE(diablo->data(CountDelegate::CountRole).toString(), u"1/1"_s);
    QCOMPARE(exhausted->text(), u"All in use: Steam (1/1)"_s);
    QVERIFY(!ui().Label_CdkeyStatus->text().contains(u"All in use"_s));
}

void TestConsole::headerClicksSort_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending"); // keys, top to bottom

    QTest::newRow("key") << 1 << QStringList{u"AAAA"_s, u"BBBB"_s, u"CCCC"_s};
    // Addresses as numbers: 10.0.0.9 before 10.0.0.10; free keys first.
    QTest::newRow("status") << 2 << QStringList{u"CCCC"_s, u"BBBB"_s, u"AAAA"_s};
    QTest::newRow("num is the section's order")
        << 0 << QStringList{u"BBBB"_s, u"AAAA"_s, u"CCCC"_s};
}

void TestConsole::headerClicksSort()
{
    QFETCH(int, column);
    QFETCH(QStringList, ascending);

    writeList(u"[Diablo2]\n<BBBB>=1\n<AAAA>=1\n<CCCC>=1\n"
              u"[UseCdkey]\n<AAAA>=10.0.0.10\n<BBBB>=10.0.0.9\n"_s);
    openWindow();
    ReportView *view = ui().EasyListview;
    QHeaderView *header = view->header();
    const QPoint caption(header->sectionViewportPosition(column) + 20, header->height() / 2);
    const auto keys = [view] {
        QStringList shown;
        for (int row = 0; row < rowCount(view); ++row)
            shown.append(cell(view, row, 1));
        return shown;
    };
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);
    QCOMPARE(header->sortIndicatorSection(), column);
    QCOMPARE(keys(), ascending);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    std::reverse(ascending.begin(), ascending.end());
    QCOMPARE(keys(), ascending);
}

void TestConsole::filterFindsKeysAndHolders_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("nothing typed")
        << QString() << QStringList{u"AAAA-1"_s, u"BBBB-2"_s, u"CCCC-3"_s};
    QTest::newRow("part of a key, any case") << u"bbb"_s << QStringList{u"BBBB-2"_s};
    QTest::newRow("holder address") << u"10.0.0.7"_s << QStringList{u"CCCC-3"_s};
    QTest::newRow("row numbers are not searched") << u"2"_s << QStringList{u"BBBB-2"_s};
    QTest::newRow("no match") << u"zzz"_s << QStringList{};
}

void TestConsole::filterFindsKeysAndHolders()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);

    writeList(u"[Diablo2]\n<AAAA-1>=1\n<BBBB-2>=1\n<CCCC-3>=1\n[UseCdkey]\n<CCCC-3>=10.0.0.7\n"_s);
    openWindow();
    QTest::keyClicks(ui().Edit_KeyFilter, filter);
    QStringList keys;
    for (int row = 0; row < rowCount(ui().EasyListview); ++row)
        keys.append(cell(ui().EasyListview, row, 1));
    QCOMPARE(keys, shown);
}

void TestConsole::tickingARowWritesItsFlag()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n<BBBB>=0\n"_s);
    openWindow();
    ReportView *view = ui().EasyListview;
    setCheckState(view, 0, Qt::Unchecked);
    QCOMPARE(listText(), withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=0\n<BBBB>=0\n"_s));
    QCOMPARE(ui().Label_CdkeyStatus->text(), u"Free: 0    Held: 0    Switched off: 2"_s);
    setCheckState(view, 1, Qt::Checked);
    QCOMPARE(listText(), withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=0\n<BBBB>=1\n"_s));
    QCOMPARE(checkState(view, 0), Qt::Unchecked);
    QCOMPARE(ui().Label_CdkeyStatus->text(), u"Free: 1    Held: 0    Switched off: 1"_s);
    QCOMPARE(lastMessage(), Diablo2Tab + u": a key was switched on."_s);
}

void TestConsole::messagesKeepTheLatestTwenty()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n"_s);
    openWindow();
    auto *message = m_window->statusBar()->findChild<QToolButton *>(u"Status_message"_s);
    QVERIFY(message->isHidden());
    for (int tick = 0; tick < 25; ++tick)
        setCheckState(ui().EasyListview, 0, tick % 2 == 0 ? Qt::Unchecked : Qt::Checked);
    const QList<StatusPanel::Message> &messages = m_window->status().messages();
    QCOMPARE(messages.size(), StatusPanel::KeptMessages);
    QCOMPARE(messages.constLast().text, Diablo2Tab + u": a key was switched off."_s);
    QVERIFY(!message->isHidden());
    QVERIFY(message->text().endsWith(messages.constLast().text));
    // Beside the permanent items, never over them.
    const QWidget *endpoints = m_window->statusBar()->findChild<QLabel *>(u"Status_endpoints"_s);
    QVERIFY(message->geometry().right() < endpoints->geometry().left());

    message->click();
    QTreeWidget &list = m_window->messageList().list();
    QVERIFY(m_window->messageList().isVisible());
    QCOMPARE(list.topLevelItemCount(), StatusPanel::KeptMessages);
    QCOMPARE(list.topLevelItem(0)->text(0), messages.constLast().time.toString(u"HH:mm:ss"));
    QCOMPARE(list.topLevelItem(0)->text(1), messages.constLast().text);
    QCOMPARE(list.topLevelItem(19)->text(1), messages.constFirst().text);
    // The open list follows.
    setCheckState(ui().EasyListview, 0, Qt::Checked);
    QCOMPARE(list.topLevelItem(0)->text(1), Diablo2Tab + u": a key was switched on."_s);
}

void TestConsole::keyboardReachesTheForms()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n[Steam]\n<a1>_1=<p1>\n"_s);
    openWindow();
    activateWindow();
    // Ctrl+F finds, Esc clears what was found.
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), ui().Edit_KeyFilter);
    QTest::keyClicks(ui().Edit_KeyFilter, u"AA"_s);
    QCOMPARE(rowCount(ui().EasyListview), 1);
    QTest::keyClick(ui().Edit_KeyFilter, Qt::Key_Escape);
    QCOMPARE(ui().Edit_KeyFilter->text(), QString());
    QCOMPARE(rowCount(ui().EasyListview), 2);
    // Enter starts a key, Ctrl+Enter saves the box.
    ui().Memo->setFocus();
    QTest::keyClicks(ui().Memo, u"CCCC"_s);
    QTest::keyClick(ui().Memo, Qt::Key_Return);
    QTest::keyClicks(ui().Memo, u"DDDD"_s);
    QTest::keyClick(ui().Memo, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(listText().contains(withStoredTexts(StoreKey, u"<CCCC>=1\n<DDDD>=1"_s)));
    QCOMPARE(ui().Memo->toPlainText(), QString());
    // The menu's commands have keys: Ctrl+R frees the focused row.
    QCOMPARE(m_window->popupMenu().findChild<QAction *>(u"N_Clear"_s)->shortcut(),
             QKeySequence(Qt::CTRL | Qt::Key_R));

    chooseAccountGame(u"Steam"_s);
    activateWindow();
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), ui().Edit_IDFilter);
    // Enter in either field saves the account form; Tab goes from the ID to the password.
    ui().Edit_ID->setFocus();
    QTest::keyClicks(ui().Edit_ID, u"cafe02"_s);
    QTest::keyClick(ui().Edit_ID, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ui().Edit_Pass);
    QTest::keyClicks(ui().Edit_Pass, u"pw02"_s);
    QTest::keyClick(ui().Edit_Pass, Qt::Key_Return);
    QVERIFY(listText().contains(withStoredTexts(StoreKey, u"<cafe02>_"_s)));
    QCOMPARE(lastMessage(), u"cafe02 was added to Steam."_s);
}

void TestConsole::tabOrderFollowsTheLayout()
{
    openWindow();
    const QList<QWidget *> keyPage{ui().ChromeTabs, ui().Edit_KeyFilter, ui().EasyListview,
                                   ui().Memo, ui().Button_EditAndSave};
    const QList<QWidget *> accountPage{ui().Edit_IDFilter,     ui().EasyListview_ID,
                                       ui().Edit_ID,           ui().Edit_Pass,
                                       ui().CheckBox_ShowPass, ui().Button_SetID};
    for (const QList<QWidget *> &page : {keyPage, accountPage}) {
        for (qsizetype at = 0; at + 1 < page.size(); ++at) {
            QWidget *next = page.at(at)->nextInFocusChain();
            // Widgets that take no focus are passed over, and the tab strip's own buttons.
            while (next->focusPolicy() == Qt::NoFocus || page.at(at)->isAncestorOf(next))
                next = next->nextInFocusChain();
            QCOMPARE(next, page.at(at + 1));
        }
    }
}

void TestConsole::savingKeys_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("memoAfter");
    QTest::addColumn<QString>("outcome"); // in the status bar, or as a warning when refused

    QTest::newRow("new key goes in ticked")
        << u"[Diablo2]\n<AAAA>=1\n"_s << u"NEW-KEY"_s << u"[Diablo2]\n<AAAA>=1\n<NEW-KEY>=1\n"_s
        << QString() << u"1 keys added, 0 already listed."_s;
    QTest::newRow("unticked key stays unticked")
        << u"[Diablo2]\n<AAAA>=0\n"_s << u"AAAA"_s << u"[Diablo2]\n<AAAA>=0\n"_s << QString()
        << u"0 keys added, 1 already listed."_s;
    QTest::newRow("case-differing key takes the matched row's mark")
        << u"[Diablo2]\n<ABCD>=0\n"_s << u"abcd"_s << u"[Diablo2]\n<ABCD>=0\n<abcd>=0\n"_s
        << QString() << u"1 keys added, 0 already listed."_s;
    QTest::newRow("blank lines are skipped")
        << QString() << u"\nKEY1\n\n   \nKEY2\n"_s << u"[Diablo2]\n<KEY1>=1\n<KEY2>=1\n"_s
        << QString() << u"2 keys added, 0 already listed."_s;
    QTest::newRow("same key twice gives one entry")
        << QString() << u"KEY1\nKEY1"_s << u"[Diablo2]\n<KEY1>=1\n"_s << QString()
        << u"1 keys added, 0 already listed."_s;
    // As rolvan-admin takes them: the same rule (PastedKeys).
    QTest::newRow("blanks and tabs around a key go, its case stays")
        << QString() << u"   TRAIL-Space-TEST-01   \n\tKEY2\t\r"_s
        << u"[Diablo2]\n<TRAIL-Space-TEST-01>=1\n<KEY2>=1\n"_s << QString()
        << u"2 keys added, 0 already listed."_s;
    QTest::newRow("a blank or a tab inside refuses the line")
        << QString() << u"KEY1\nAB CD\nEF\tGH"_s << u"[Diablo2]\n<KEY1>=1\n"_s << u"AB CD\nEF\tGH"_s
        << u"1 keys added, 0 already listed. 2 lines refused: line 2: \"AB CD\" holds a blank or a "
           u"tab inside; line 3: \"EF\tGH\" holds a blank or a tab inside."_s;
    QTest::newRow("a control character refuses the line")
        << QString() << u"KEY1\u0007\nKEY2"_s << u"[Diablo2]\n<KEY2>=1\n"_s << u"KEY1\u0007"_s
        << u"1 keys added, 0 already listed. 1 lines refused: line 1 holds a control character."_s;
    QTest::newRow("refused line stays in the box, the others are saved")
        << u"[Diablo2]\n<AAAA>=1\n"_s << u"AAAA\n키-2\nCCCC"_s
        << u"[Diablo2]\n<AAAA>=1\n<CCCC>=1\n"_s << u"키-2"_s
        << u"1 keys added, 1 already listed. 1 lines refused: line 2: \"키\" cannot be stored."_s;
}

void TestConsole::savingKeys()
{
    QFETCH(QString, before);
    QFETCH(QString, memo);
    QFETCH(QString, after);
    QFETCH(QString, memoAfter);
    QFETCH(QString, outcome);

    if (!before.isNull())
        writeList(before);
    openWindow();
    ui().Memo->setPlainText(memo);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QCOMPARE(listText(), withStoredTexts(StoreKey, after));
    QCOMPARE(ui().Memo->toPlainText(), memoAfter);
    const qsizetype entries = after.count(u'=');
    QCOMPARE(rowCount(ui().EasyListview), entries);
    // Every outcome is in the message area, a refusal in a message box as well.
    QCOMPARE(lastMessage(), Diablo2Tab + u": "_s + outcome);
    if (memoAfter.isEmpty())
        QVERIFY(m_notices.isEmpty());
    else
        QCOMPARE(m_notices, QStringList{Diablo2Tab + u": "_s + outcome});
}

void TestConsole::tabLeavesTheKeyBox()
{
    openWindow();
    ui().Memo->setPlainText(u"KEY1"_s);
    QTest::keyClick(ui().Memo, Qt::Key_Tab);
    QTest::keyClick(ui().Memo, Qt::Key_Backtab);
    QCOMPARE(ui().Memo->toPlainText(), u"KEY1"_s);
}

void TestConsole::savingWithoutAGameAsksForOne()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n"_s);
    openWindow();
    ui().Panel_Game->clear();
    ui().Memo->setPlainText(u"BBBB"_s);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QTest::mouseClick(ui().Button_SetID, Qt::LeftButton);
    QCOMPARE(m_notices, QStringList(2, u"Please select the game."_s));
    QCOMPARE(listText(), withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=1\n"_s));
    QCOMPARE(ui().Memo->toPlainText(), u"BBBB"_s);
}

void TestConsole::refusedWriteIsShown()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n"_s);
    const QString path = m_dir->filePath(u"List.ini"_s);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    openWindow();
    const QString before = listText();
    ui().Memo->setPlainText(u"BBBB"_s);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QCOMPARE(m_notices.size(), 1);
    QVERIFY2(m_notices.constFirst().startsWith(u"The change was not saved: Cannot write "_s + path),
             qPrintable(m_notices.constFirst()));
    QCOMPARE(listText(), before);
    // Nothing typed is lost.
    QCOMPARE(ui().Memo->toPlainText(), u"BBBB"_s);
}

void TestConsole::addingAnAccount()
{
    writeList(u"[Steam]\n<cafe01>_5=<old>\n"_s);
    StderrCapture log;
    openWindow();
    chooseAccountGame(u"Steam"_s);
    ui().Edit_ID->setText(u"cafe02"_s);
    ui().Edit_Pass->setText(u"pa55"_s);
    QTest::mouseClick(ui().Button_SetID, Qt::LeftButton);

    const QRegularExpression added(u"^\\[Steam\\]\n%1_5=%2\n%3_([0-9]+)=%4\n$"_s.arg(
        withStoredTexts(StoreKey, u"<cafe01>"_s), withStoredTexts(StoreKey, u"<old>"_s),
        withStoredTexts(StoreKey, u"<cafe02>"_s), withStoredTexts(StoreKey, u"<pa55>"_s)));
    const QRegularExpressionMatch match = added.match(listText());
    QVERIFY2(match.hasMatch(), qPrintable(listText()));
    QVERIFY(!match.captured(1).startsWith(u'0') || match.captured(1) == u"0");
    ReportView *view = ui().EasyListview_ID;
    QCOMPARE(rowCount(view), 2);
    QCOMPARE(cell(view, 1, 2), u"••••"_s);
    // The form is empty for the next account, and the outcome is shown.
    QCOMPARE(ui().Edit_ID->text(), QString());
    QCOMPARE(ui().Edit_Pass->text(), QString());
    QCOMPARE(lastMessage(), u"cafe02 was added to Steam."_s);
    QVERIFY(log.lines().contains(u"TavroCdkey : Button_SetIDClick : Steam, cafe02"_s));
    QVERIFY(log.lines().filter(u"pa55"_s).isEmpty());
}

void TestConsole::addingAListedIdAsksToReplaceItsPassword_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("after");

    const QString holder = u"[UseSteam]\n<cafe01>_5=10.0.0.2\n"_s;
    QTest::newRow("replaced, holder kept") << true << u"[Steam]\n<cafe01>_5=<new>\n"_s + holder;
    QTest::newRow("left as it was") << false << u"[Steam]\n<cafe01>_5=<old>\n"_s + holder;
}

void TestConsole::addingAListedIdAsksToReplaceItsPassword()
{
    QFETCH(bool, replace);
    QFETCH(QString, after);

    writeList(u"[Steam]\n<cafe01>_5=<old>\n[UseSteam]\n<cafe01>_5=10.0.0.2\n"_s);
    openWindow();
    chooseAccountGame(u"Steam"_s);
    clickRow(ui().EasyListview_ID, 0);
    ui().Edit_Pass->setText(u"new"_s);
    m_answer = replace;
    QTest::mouseClick(ui().Button_SetID, Qt::LeftButton);
    QCOMPARE(m_notices, QStringList{u"cafe01 is already in Steam. Replace its password?"_s});
    QCOMPARE(listText(), withStoredTexts(StoreKey, after));
    QCOMPARE(rowCount(ui().EasyListview_ID), 1);
}

void TestConsole::accountFormClearsOnAGameChange()
{
    writeList(u"[Steam]\n<cafe01>_5=<old>\n[RockStar]\n<rs>_1=<pw>\n"_s);
    openWindow();
    chooseAccountGame(u"Steam"_s);
    ui().Edit_ID->setText(u"cafe09"_s);
    ui().Edit_Pass->setText(u"secret"_s);
    // A client's request changes nothing in the form.
    m_window->store().accounts().Set_AutoLoginId(u"Steam"_s, u"cafe01"_s, u"5"_s, u"10.0.0.2"_s);
    QTRY_COMPARE(cell(ui().EasyListview_ID, 0, 3), u"10.0.0.2"_s);
    QCOMPARE(ui().Edit_ID->text(), u"cafe09"_s);
    QCOMPARE(ui().Edit_Pass->text(), u"secret"_s);
    chooseAccountGame(u"RockStar"_s);
    QCOMPARE(ui().Edit_ID->text(), QString());
    QCOMPARE(ui().Edit_Pass->text(), QString());
}

void TestConsole::refusedAccountTextIsShownNotWritten_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("notice");

    QTest::newRow("ID") << u"카페"_s << u"pw"_s
                        << u"The ID holds a character that cannot be stored: \"카\"."_s;
    QTest::newRow("password, never shown")
        << u"cafe"_s << u"p비밀"_s
        << u"The password holds a character that cannot be stored, at position 2."_s;
    QTest::newRow("empty password") << u"cafe"_s << QString() << u"Enter an ID and a password."_s;
}

void TestConsole::refusedAccountTextIsShownNotWritten()
{
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, notice);

    writeList(u"[Steam]\n<cafe01>_5=<old>\n"_s);
    openWindow();
    chooseAccountGame(u"Steam"_s);
    const QString before = listText();
    ui().Edit_ID->setText(id);
    ui().Edit_Pass->setText(password);
    StderrCapture log;
    QTest::mouseClick(ui().Button_SetID, Qt::LeftButton);
    QCOMPARE(listText(), before);
    QCOMPARE(m_notices, QStringList{notice});
    QVERIFY(log.lines().filter(u"ProcessExcept"_s).isEmpty());
    // The main window's messages keep what was saved.
    QCOMPARE(lastMessage().startsWith(u"Settings saved: "_s), notice == u"Saved."_s);
}

void TestConsole::deletingRows_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("byDeleteKey");
    QTest::addColumn<QString>("after");

    const QString keys = u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n<CCCC>=0\n"_s;
    const QString keyHolders = u"[UseCdkey]\n<BBBB>=10.0.0.2\n"_s;
    QTest::newRow("keys: held key goes, its holder record stays")
        << QString() << keys + keyHolders << QList<int>{1, 2} << true << false
        << u"[Diablo2]\n<AAAA>=1\n"_s + keyHolders;
    QTest::newRow("keys: the Delete key deletes too")
        << QString() << keys + keyHolders << QList<int>{1, 2} << true << true
        << u"[Diablo2]\n<AAAA>=1\n"_s + keyHolders;
    QTest::newRow("keys: not confirmed, nothing goes")
        << QString() << keys + keyHolders << QList<int>{1, 2} << false << true << keys + keyHolders;
    QTest::newRow("keys: nothing selected writes nothing")
        << QString() << u"[Diablo2]\n<AAAA>=1\n"_s << QList<int>{} << true << false
        << u"[Diablo2]\n<AAAA>=1\n"_s;
    QTest::newRow("accounts: entries and their holders' use times go")
        << u"Steam"_s
        << u"[Steam]\n<a1>_1=<p1>\n<a2>_2=<p2>\n<a3>=<p3>\n[UseSteam]\n<a1>_1=10.0.0.2\n"
           u"<a3>=10.0.0.3\n[ID_UseTime]\n10.0.0.2=2026-12-15 10:00:00\n"
           u"10.0.0.3=2026-12-15 11:00:00\n"_s
        << QList<int>{0, 2} << true << false
        << u"[Steam]\n<a2>_2=<p2>\n[UseSteam]\n<a1>_1=10.0.0.2\n<a3>=10.0.0.3\n"
           u"[ID_UseTime]\n"_s;
}

void TestConsole::deletingRows()
{
    QFETCH(QString, account);
    QFETCH(QString, before);
    QFETCH(QList<int>, rows);
    QFETCH(bool, confirmed);
    QFETCH(bool, byDeleteKey);
    QFETCH(QString, after);

    writeList(before);
    ReportView *view = openOnView(account);
    selectRows(view, rows);
    m_answer = confirmed;
    if (byDeleteKey) {
        activateWindow();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Delete);
    } else {
        runPopup(u"N_Delete"_s);
    }
    QCOMPARE(listText(), withStoredTexts(StoreKey, after));
    QCOMPARE(rowCount(view), after.section(u'[', 1, 1).count(u'='));
    const QString what = account.isEmpty() ? u"keys"_s : u"accounts"_s;
    QCOMPARE(m_notices,
             rows.isEmpty()
                 ? QStringList()
                 : QStringList{u"Delete the %1 selected %2?"_s.arg(rows.size()).arg(what)});
    const QString pool = account.isEmpty() ? Diablo2Tab : account;
    QCOMPARE(lastMessage(), rows.isEmpty() || !confirmed
                                ? QString()
                                : u"%1: %2 %3 deleted."_s.arg(pool).arg(rows.size()).arg(what));
}

void TestConsole::resettingTheFocusedRow_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("outcome");

    const QString keys = u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n"_s;
    QTest::newRow("key: its holder record goes")
        << QString() << keys + u"[UseCdkey]\n<AAAA>=10.0.0.1\n<BBBB>=10.0.0.2\n"_s << 1
        << keys + u"[UseCdkey]\n<AAAA>=10.0.0.1\n"_s << Diablo2Tab + u": the key is free again."_s;
    QTest::newRow("key of a pair: the pair goes")
        << QString()
        << keys
               + u"[Diablo2_Exp]\n<EEEE>=1\n[UseCdkey]\n<AAAA>=10.0.0.1\n<BBBB>=10.0.0.2\n"
                 u"<EEEE>=10.0.0.2\n"_s
        << 1 << keys + u"[Diablo2_Exp]\n<EEEE>=1\n[UseCdkey]\n<AAAA>=10.0.0.1\n"_s
        << Diablo2Tab + u": the key is free again."_s;
    const QString accounts = u"[Steam]\n<a1>_1=<p1>\n<a2>=<p2>\n"_s;
    QTest::newRow("account without suffix: holder and use time go")
        << u"Steam"_s
        << accounts
               + u"[UseSteam]\n<a1>_1=10.0.0.2\n<a2>=10.0.0.3\n[ID_UseTime]\n"
                 u"10.0.0.2=2026-12-15 10:00:00\n10.0.0.3=2026-12-15 11:00:00\n"_s
        << 1
        << accounts + u"[UseSteam]\n<a1>_1=10.0.0.2\n[ID_UseTime]\n10.0.0.2=2026-12-15 10:00:00\n"_s
        << u"Steam: a2 is free again."_s;
}

void TestConsole::resettingTheFocusedRow()
{
    QFETCH(QString, account);
    QFETCH(QString, before);
    QFETCH(int, row);
    QFETCH(QString, after);
    QFETCH(QString, outcome);

    writeList(before);
    ReportView *view = openOnView(account);
    // Reset works on the focused row, whatever else is selected.
    selectRows(view, {1 - row, row});
    runPopup(u"N_Clear"_s);
    QCOMPARE(listText(), withStoredTexts(StoreKey, after));
    const int status = account.isEmpty() ? 2 : 3;
    QCOMPARE(cell(view, row, status), QString());
    QCOMPARE(lastMessage(), outcome);
}

void TestConsole::releasingAPcFreesAllItHolds()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n[Diablo2_Exp]\n<EEEE>=1\n[Steam]\n<a1>_1=<p1>\n"
              u"[UseCdkey]\n<AAAA>=10.0.0.2\n<EEEE>=10.0.0.2\n[UseSteam]\n<a1>_1=10.0.0.2\n"
              u"[ID_UseTime]\n10.0.0.2=2026-12-15 10:00:00\n"_s);
    openWindow();
    clickRow(ui().EasyListview, 0);
    runPopup(u"N_ReleasePc"_s);
    QCOMPARE(listText(), withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=1\n[Diablo2_Exp]\n<EEEE>=1\n"
                                                   u"[Steam]\n<a1>_1=<p1>\n[UseCdkey]\n"
                                                   u"[UseSteam]\n[ID_UseTime]\n"_s));
    QCOMPARE(lastMessage(), u"Everything 10.0.0.2 held was released."_s);
    QTRY_COMPARE(cell(ui().EasyListview, 0, 2), QString());
}

void TestConsole::settingsDialogShowsTheFile()
{
    writeFile(m_dir->filePath(u"cdset.ini"_s),
              "[setup]\nstore_key=4660\nrandom_key=0\ncheck_use_timeout=1\ntimeout_hour=0x10\n");
    TfTavroCdkey &window = openWindow();
    TfSetup &setup = window.setupDialog();
    QCOMPARE(&window.setupDialog(), &setup);
    QCOMPARE(setup.windowTitle(), u"시디키 설정"_s);
    QCOMPARE(setup.size(), QSize(365, 111));
    QVERIFY(!setup.ui().CheckBox_Random_Key->isChecked());
    QVERIFY(setup.ui().CheckBox_delete_timeout_use->isChecked());
    QCOMPARE(setup.ui().Edit_TimeOut->text(), u"16"_s);
    QCOMPARE(setup.ui().Edit_TimeOut->geometry(), QRect(141, 37, 41, 21));
    const QString blanks(18, u' ');
    QVERIFY(setup.ui().CheckBox_delete_timeout_use->text().contains(u"후"_s + blanks + u"시간"_s));
    // Only digits can be typed.
    setup.ui().Edit_TimeOut->clear();
    QTest::keyClicks(setup.ui().Edit_TimeOut, u"1a-2"_s);
    QCOMPARE(setup.ui().Edit_TimeOut->text(), u"12"_s);

    // Showing again does not reload the file.
    writeFile(m_dir->filePath(u"cdset.ini"_s), "[setup]\nstore_key=4660\nrandom_key=1\n");
    window.tray().menu().findChild<QAction *>(u"N_Setup"_s)->trigger();
    QVERIFY(setup.isVisible());
    QVERIFY(!setup.ui().CheckBox_Random_Key->isChecked());
}

void TestConsole::settingsSave_data()
{
    QTest::addColumn<bool>("randomKey");
    QTest::addColumn<bool>("checkUseTimeout");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("notice");

    const QString head = u"[setup]\nstore_key=4660\ntimeout_hour=7\n"_s;
    const QString refused =
        u"Enter the hours as a whole number from 0 to 8,760 (a year); nothing was saved."_s;
    QTest::newRow("all three") << false << true << u"0"_s
                               << head.section(u"timeout_hour"_s, 0, 0)
                                      + u"timeout_hour=0\nrandom_key=0\ncheck_use_timeout=1\n"_s
                               << u"Saved."_s;
    QTest::newRow("empty hours save nothing") << true << false << QString() << head << refused;
    QTest::newRow("hours over 32 bits save nothing")
        << true << true << u"2147483648"_s << head << refused;
    QTest::newRow("a year is the most")
        << true << true << u"8760"_s
        << head.section(u"timeout_hour"_s, 0, 0)
               + u"timeout_hour=8760\nrandom_key=1\ncheck_use_timeout=1\n"_s
        << u"Saved."_s;
    QTest::newRow("more than a year saves nothing") << true << true << u"8761"_s << head << refused;
}

void TestConsole::settingsSave()
{
    QFETCH(bool, randomKey);
    QFETCH(bool, checkUseTimeout);
    QFETCH(QString, hours);
    QFETCH(QString, after);
    QFETCH(QString, notice);

    writeFile(m_dir->filePath(u"cdset.ini"_s), "[setup]\nstore_key=4660\ntimeout_hour=7\n");
    TfTavroCdkey &window = openWindow(false);
    Ui::TfSetup &setup = window.setupDialog().ui();
    setup.CheckBox_Random_Key->setChecked(randomKey);
    setup.CheckBox_delete_timeout_use->setChecked(checkUseTimeout);
    setup.Edit_TimeOut->setText(hours);
    StderrCapture log;
    QTest::mouseClick(setup.Button1, Qt::LeftButton);
    QCOMPARE(setupText(), after);
    QCOMPARE(m_notices, QStringList{notice});
    QVERIFY(log.lines().filter(u"ProcessExcept"_s).isEmpty());
}

void TestConsole::settingsCancelSavesNothing()
{
    const QByteArray before = "[setup]\nstore_key=4660\ntimeout_hour=7\n";
    writeFile(m_dir->filePath(u"cdset.ini"_s), before);
    TfTavroCdkey &window = openWindow();
    TfSetup &setup = window.setupDialog();
    setup.show();
    setup.ui().CheckBox_Random_Key->setChecked(false);
    setup.ui().Edit_TimeOut->setText(u"9"_s);
    // The range is said before anything is refused.
    QVERIFY(setup.ui().Label_TimeOutRange->text().contains(u"8,760"_s));
    QTest::mouseClick(setup.ui().Button_Cancel, Qt::LeftButton);
    QVERIFY(!setup.isVisible());
    QCOMPARE(setupText().toUtf8(), before);
    QVERIFY(m_notices.isEmpty());
}

void TestConsole::closingKeepsTheProgramRunning()
{
    TfTavroCdkey &window = openWindow();
    QSignalSpy closed(&window, &TfTavroCdkey::closed);
    QVERIFY(!window.close());
    QCOMPARE(closed.size(), 0);
    if (Tray::available()) {
        QVERIFY(window.isHidden());
    } else {
        QVERIFY(window.isVisible());
        QVERIFY(window.isMinimized());
    }
    window.tray().menu().findChild<QAction *>(u"N_Show"_s)->trigger();
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
}

void TestConsole::exitEndsTheProgram()
{
    TfTavroCdkey &window = openWindow();
    QSignalSpy closed(&window, &TfTavroCdkey::closed);
    window.tray().menu().findChild<QAction *>(u"Exit1"_s)->trigger();
    // Nobody holds anything: nothing to ask.
    QVERIFY(m_notices.isEmpty());
    QCOMPARE(closed.size(), 1);
    QVERIFY(!window.isVisible());
}

void TestConsole::exitAsksWhileClientsHoldKeys_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("exit") << true;
    QTest::newRow("stay") << false;
}

void TestConsole::exitAsksWhileClientsHoldKeys()
{
    QFETCH(bool, confirmed);
    // Two PCs: one holds a pair and an account, the other an account.
    writeList(u"[Diablo2]\n<AAAA>=1\n[Diablo2_Exp]\n<EEEE>=1\n"
              u"[UseCdkey]\n<AAAA>=10.0.0.2\n<EEEE>=10.0.0.2\n"
              u"[Steam]\n<st1>_1=<pw>\n<st2>_2=<pw>\n"
              u"[UseSteam]\n<st1>_1=10.0.0.2\n<st2>_2=10.0.0.3\n"_s);
    TfTavroCdkey &window = openWindow();
    QSignalSpy closed(&window, &TfTavroCdkey::closed);
    m_answer = confirmed;
    window.tray().menu().findChild<QAction *>(u"Exit1"_s)->trigger();
    QCOMPARE(m_notices, QStringList{u"PCs using keys or accounts: 2. Exit the server anyway?"_s});
    QCOMPARE(closed.size(), confirmed ? 1 : 0);
}

void TestConsole::exitEndsTheProgramAlsoWhileHidden()
{
    TfTavroCdkey &window = openWindow();
    window.hide();
    QSignalSpy closed(&window, &TfTavroCdkey::closed);
    window.Exit1Click();
    QCOMPARE(closed.size(), 1);
}

void TestConsole::trayMenuAndPopupMenu()
{
    TfTavroCdkey &window = openWindow(false);
    QStringList tray;
    for (const QAction *action : window.tray().menu().actions())
        tray.append(action->objectName() + u'=' + action->text());
    QCOMPARE(tray, QStringList(
                       {u"N_Show=Show"_s, u"N_Setup=설정"_s, u"N_Usage=Usage"_s, u"Exit1=Exit"_s}));
    QStringList popup;
    for (const QAction *action : window.popupMenu().actions())
        popup.append(action->objectName() + u'=' + action->text());
    QCOMPARE(popup, QStringList({u"N_Delete=삭제"_s, u"N_Clear=초기화"_s,
                                 u"N_ReleasePc=Release everything this PC holds"_s}));
}

void TestConsole::usageActionShowsTheUsagePage()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    window.tray().menu().findChild<QAction *>(u"N_Usage"_s)->trigger();
    UsagePage &page = window.usagePage();
    QVERIFY(page.isVisible());
    QVERIFY(page.isWindow());
    QCOMPARE(page.windowTitle(), u"Usage"_s);
    QTRY_VERIFY(!page.isReading());
    page.close();
    window.tray().menu().findChild<QAction *>(u"N_Usage"_s)->trigger();
    QCOMPARE(&window.usagePage(), &page);
    QVERIFY(page.isVisible());
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
