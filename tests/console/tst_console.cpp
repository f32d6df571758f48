/*
 * Builds the real console window on a temporary folder and checks how its lists, tabs, pages,
 * status bar, tray and dialogs follow one another. openWindow makes the chain of server, link,
 * store and window, in which later parts refer to earlier ones, so cleanup takes it down in
 * reverse. Tests write their files before opening, then act through clicks, keys and menu actions,
 * or change the store as a client's request would. Store changes reach the view later through the
 * event loop, so tests wait with the QTRY macros for one visible result and then compare the rest
 * directly. Questions and notices go to the folder's hook, which records the text and returns the
 * answer set beforehand.
 */
#include "ConsoleFixture.h"
#include "StderrCapture.h"
#include "app/Server.h"
#include "common/AppVersion.h"
#include "console/AccountPage.h"
#include "console/AccountView.h"
#include "console/CountDelegate.h"
#include "console/GameTabs.h"
#include "console/KeyPage.h"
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
#include "ui_AccountPage.h"
#include "ui_KeyPage.h"
#include "ui_TfSetup.h"
#include "ui_TfTavroCdkey.h"
#include "update/PcType.h"
#include "update/UpdateFlow.h"

#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ViewRows;

// The operator console on the offscreen platform: the real window on files in a temporary folder,
// always with its service not started, so that no port is ever opened. The window's own parts
// (the game lists, the header, the status bar, the tray, the exit) and how it wires the two
// pages; each page's own controls and commands are tested in tst_keypage and tst_accountpage.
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

    void storeChangesRefreshTheViewLaterAndOnce();
    void holderChangesKeepTheRows();
    void hiddenWindowRefreshesWhenShown();
    void accountChangeOnTheKeyPageLoadsNoAccounts();
    void dryPoolStaysMarked();
    void messagesKeepTheLatestTwenty();
    void keyboardReachesTheForms();

    void savingWithoutAGameAsksForOne();
    void accountFormClearsOnAGameChange();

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
    // Pass false to get a window that is built but not shown, and so has no pool loaded yet.
    TfTavroCdkey &openWindow(bool show = true);
    // This and the two accessors below need a window, so call them after openWindow.
    Ui::TfTavroCdkey &ui() { return m_window->ui(); }
    Ui::KeyPage &keyUi() { return m_window->keyPage().ui(); }
    Ui::AccountPage &accountUi() { return m_window->accountPage().ui(); }
    void chooseAccountGame(const QString &service);
    void runPopup(const QString &actionName);
    QString statusLabel(const QString &name) const;
    // The outcome of the operator's last command, as the message area holds it.
    QString lastMessage() const;
    // Makes the window the active one, as the keyboard needs.
    void activateWindow();

    // Declared in the order they are built, so that destruction in reverse takes the window before
    // what it refers to.
    std::unique_ptr<ConsoleFolder> m_folder;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<ServiceLink> m_link;
    std::unique_ptr<ConsoleStore> m_store;
    std::unique_ptr<TfTavroCdkey> m_window;
};

void TestConsole::init()
{
    // Only the folder is made here: a test can still write its files before openWindow builds the
    // objects that read them.
    m_folder = std::make_unique<ConsoleFolder>();
}

void TestConsole::cleanup()
{
    // The window refers to the link and the store, and the link to parts of the server, so each
    // goes before what it uses; the folder with the files goes last.
    m_window.reset();
    m_store.reset();
    m_link.reset();
    m_server.reset();
    m_folder.reset();
}

void TestConsole::writeList(const QString &text)
{
    m_folder->writeList(text);
}

QString TestConsole::listText() const
{
    return m_folder->listText();
}

QString TestConsole::setupText() const
{
    // Read from the disk afresh, so it shows what a save really wrote.
    return QString::fromUtf8(readFile(m_folder->filePath(u"cdset.ini"_s)));
}

TfTavroCdkey &TestConsole::openWindow(bool show)
{
    // Never started: no port is opened and no web request made.
    m_server = std::make_unique<Server>(m_folder->path(), QCoreApplication::applicationFilePath());
    // The link to a service in the same process; attachedConsoleShowsTheServiceOrWhyNot builds the
    // window on the other kind.
    m_link = std::make_unique<LocalService>(m_server->service(), m_server->operations(),
                                            m_server->updates());
    m_store = std::make_unique<ConsoleStore>(m_folder->path());
    m_window = std::make_unique<TfTavroCdkey>(*m_link, *m_store, m_folder->path());
    // The first showing loads the active tab's pool, which
    // tabChangeBeforeFirstShowOnlyNamesTheGame relies on.
    if (show)
        m_window->show();
    return *m_window;
}

void TestConsole::chooseAccountGame(const QString &service)
{
    // The three lists are the CD-key games, the account services and the pool behind each CD-key
    // game. This replaces the catalogue a test has set, so tests with their own lists set them
    // after this call or click the list themselves.
    m_window->setGameLists({{u"Diablo II"_s}, {u"RockStar"_s, service}, {u"Diablo2"_s}});
    QListWidget *list = ui().ListBox_SteamList;
    // The service was put into the list just above, so there is a match to take; for RockStar
    // there are two, and the first is used.
    QListWidgetItem *item = list->findItems(service, Qt::MatchExactly).constFirst();
    // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

QString TestConsole::statusLabel(const QString &name) const
{
    // The name must be that of a label in the status bar, as the result of the search is used
    // unchecked.
    return m_window->statusBar()->findChild<QLabel *>(name)->text();
}

void TestConsole::activateWindow()
{
    // Focus and shortcuts work only in the active window, and activation is a request that may
    // take effect later.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

QString TestConsole::lastMessage() const
{
    const QList<StatusPanel::Message> &messages = m_window->status().messages();
    // Messages are kept oldest first, so the newest is the last; no message gives an empty text.
    return messages.isEmpty() ? QString() : messages.constLast().text;
}

void TestConsole::runPopup(const QString &actionName)
{
    // The menu of the page in front.
    auto *page = static_cast<PoolPage *>(ui().Notebook->currentWidget());
    // Searched in this page's menu and not in the window, because both pages have actions with the
    // same names.
    auto *action = page->popupMenu().findChild<QAction *>(actionName);
    QVERIFY(action);
    action->trigger();
}

void TestConsole::leftoverUpdaterIsDeletedAtStart()
{
    const QString updater = m_folder->filePath(u"kuvo.exe"_s);
    // The file must exist before the window opens, since the deletion belongs to the start.
    writeFile(updater, "left from the last update");
    openWindow();
    QVERIFY(!QFile::exists(updater));
}

void TestConsole::catalogueAndUpdateNoticeAreShown()
{
    TfTavroCdkey &window = openWindow();
    // Tests never let the update timer ask the web.
    QVERIFY(!m_server->updates().timer().isActive());
    // Chooses a game first, so that the refill below has a selection to drop and a game type to
    // keep.
    chooseAccountGame(u"Steam"_s);
    QCOMPARE(ui().ListBox_SteamList->selectedItems().size(), 1);

    // Emitting the signal by hand brings in a catalogue without any request to the web.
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
    // The refill puts in new items, so the old selection goes, although the pool on show stays the
    // same.
    QVERIFY(ui().ListBox_SteamList->selectedItems().isEmpty());
    // Refilling the lists chooses nothing.
    QCOMPARE(window.gameType(), u"Steam"_s);
    // The note is for a missing catalogue, as withoutACatalogueTheListsShowThePools checks, and is
    // empty once there is one.
    QCOMPARE(statusLabel(u"Status_note"_s), QString());

    Q_EMIT m_server->updates().updateNotice(u"Rired Odidod Update"_s, u"Updating now"_s);
    // The hook records the text of a notice, so the title passed above is not compared.
    QCOMPARE(m_folder->notices, QStringList{u"Updating now"_s});
}

void TestConsole::windowStartsOnTheFirstTab()
{
    writeList(u"[Diablo2]\n<AAAA-1111>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    QCOMPARE(keyUi().ChromeTabs->objectName(), u"ChromeTabs"_s);
    QCOMPARE(keyUi().ChromeTabs->count(), 4);
    const QStringList captions = {Diablo2Tab, Diablo2ExpTab, WarCraft3Tab, WarCraft3ExpTab};
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(keyUi().ChromeTabs->tabText(i), captions.at(i));
    // The default size shows every tab whole.
    QVERIFY(window.centralWidget()->width() >= 736);
    // Tab 3 is the last of the four; if its right edge lies inside the strip, the tabs before it
    // do too.
    QVERIFY(keyUi().ChromeTabs->tabRect(3).right() < keyUi().ChromeTabs->width());
    QVERIFY(keyUi().ChromeTabs->isMovable());
    QVERIFY(keyUi().ChromeTabs->usesScrollButtons());
    QVERIFY(!keyUi().ChromeTabs->tabsClosable());
    QCOMPARE(ui().Panel_Game->text(), Diablo2Tab);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    QCOMPARE(window.gameType(), u"Diablo2"_s);
    // Showing the window has loaded the first tab's pool without any click.
    QCOMPARE(rowCount(keyUi().EasyListview), 1);
    QVERIFY(!accountUi().GroupBox_SetID->isVisible());
    // The button depends on the kind of PC, so the expected value is worked out on the machine
    // that runs the test.
    QCOMPARE(ui().Button_Test->isHidden(), PcType() != u"test");
    QCOMPARE(keyUi().GroupBox_SetCdkey->title(), u"시디키 추가 / 저장"_s);
    QCOMPARE(keyUi().Button_EditAndSave->text(), u" 추가 / 저장"_s);
    QCOMPARE(accountUi().GroupBox_SetID->title(), u"자동 로그인 ID, Pass"_s);
    QCOMPARE(accountUi().Button_SetID->text(), u"추가/저장"_s);
    QCOMPARE(ui().Panel_GameList->width(), 185);
    QCOMPARE(accountUi().Edit_Pass->echoMode(), QLineEdit::Password);
}

void TestConsole::captionCarriesTheVersion()
{
    TfTavroCdkey &window = openWindow(false);
    // The version comes from the test program's own file, so the expected title follows each
    // build.
    const QString version = GetAppVersionStr(QCoreApplication::applicationFilePath());
    QCOMPARE(window.windowTitle(), u"Rolvan Sever [%1]"_s.arg(version));
    QVERIFY(version != u"0.0.0.0");
}

void TestConsole::tabChangeBeforeFirstShowOnlyNamesTheGame()
{
    writeList(u"[WarCraft3]\n<WWWW-3333>=1\n"_s);
    TfTavroCdkey &window = openWindow(false);
    QCOMPARE(ui().Panel_Game->text(), Diablo2Tab);
    // Index 2 is the third tab, whose pool holds the one key written above.
    keyUi().ChromeTabs->setCurrentIndex(2);
    QCOMPARE(ui().Panel_Game->text(), WarCraft3Tab);
    // Before the first showing a tab change updates the header alone: no game is selected and no
    // row is loaded.
    QCOMPARE(window.gameType(), QString());
    QCOMPARE(rowCount(keyUi().EasyListview), 0);

    window.show();
    // Showing loads the tab that is active by now, not the first one.
    QCOMPARE(window.gameType(), u"WarCraft3"_s);
    QCOMPARE(rowCount(keyUi().EasyListview), 1);
}

void TestConsole::choosingATabSelectsItsGame_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("gameType");
    // Each pool gets a key of its own, so a row from the wrong pool cannot pass for the right one.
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
    // Brings the account page to the front, so that choosing a tab also has to bring the key page
    // back.
    chooseAccountGame(u"Steam"_s);
    // Tab 1 is active already: come from another tab so that choosing it is a change.
    keyUi().ChromeTabs->setCurrentIndex(tab == 0 ? 1 : 0);
    keyUi().ChromeTabs->setCurrentIndex(tab);
    QCOMPARE(window.gameType(), gameType);
    QCOMPARE(ui().Panel_Game->text(), caption);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    QVERIFY(!accountUi().GroupBox_SetID->isVisible());
    // A single row means that nothing of the pool shown before is left.
    QCOMPARE(rowCount(keyUi().EasyListview), 1);
    QCOMPARE(cell(keyUi().EasyListview, 0, 1), key);
}

void TestConsole::fourthTabSharesThePictureOfTheThird()
{
    openWindow(false);
    // Icons cannot be compared with each other, so both are drawn at the same size and their
    // pixels compared.
    const auto image = [](const QIcon &icon) {
        return icon.pixmap(16, 16).toImage();
    };
    // Pictures are numbered from 1 and tabs from 0: tabs 0, 1 and 2 take pictures 1, 2 and 3, and
    // tab 3 takes picture 3 again.
    QCOMPARE(image(keyUi().ChromeTabs->tabIcon(3)), image(tabPicture(3)));
    QCOMPARE(image(keyUi().ChromeTabs->tabIcon(2)), image(tabPicture(3)));
    QCOMPARE(image(keyUi().ChromeTabs->tabIcon(0)), image(tabPicture(1)));
    QCOMPARE(image(keyUi().ChromeTabs->tabIcon(1)), image(tabPicture(2)));
    // Shows that the pictures really differ, since equal ones would make the comparisons above
    // worthless.
    QVERIFY(image(tabPicture(1)) != image(tabPicture(3)));
    QCOMPARE(programIcon().availableSizes().size(), 6);
}

void TestConsole::draggedTabKeepsItsGame()
{
    writeList(u"[WarCraft3_Exp]\n<W3-EXP>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    // The tab that was active moves to index 1, so choosing index 0 next is a real change of tab.
    keyUi().ChromeTabs->moveTab(3, 0);
    keyUi().ChromeTabs->setCurrentIndex(0);
    QCOMPARE(keyUi().ChromeTabs->tabText(0), WarCraft3ExpTab);
    // The game goes with the tab and not with its position: index 0 now stands for the fourth
    // tab's pool.
    QCOMPARE(window.gameType(), u"WarCraft3_Exp"_s);
    QCOMPARE(cell(keyUi().EasyListview, 0, 1), u"W3-EXP"_s);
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
    QVERIFY(accountUi().GroupBox_SetID->isVisible());
    ReportView *view = accountUi().EasyListview_ID;
    QCOMPARE(rowCount(view), 1);
    QCOMPARE(view->model()->columnCount(), 4);
    // The cells are the row number, the ID, the masked password and the holder taken from
    // [UseSteam]; the suffix 77 is not shown.
    const QStringList cells = {cell(view, 0, 0), cell(view, 0, 1), cell(view, 0, 2),
                               cell(view, 0, 3)};
    QCOMPARE(cells, QStringList({u"1"_s, u"cafe01"_s, u"••••"_s, u"10.0.0.5"_s}));
    // Accounts cannot be switched off: no such count.
    QCOMPARE(accountUi().Label_IDStatus->text(), u"Free: 0    Held: 1    All in use"_s);
}

void TestConsole::choosingACdkeyGameShowsTheActiveTab()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n[Diablo2_Exp]\n<EEEE>=1\n[Steam]\n<cafe01>_1=<pw>\n"_s);
    TfTavroCdkey &window = openWindow();
    // The expansion's tab belongs to the Diablo II pair, so the click on that game below has no
    // reason to leave it.
    keyUi().ChromeTabs->setCurrentIndex(1);
    chooseAccountGame(u"Steam"_s);
    QListWidget *list = ui().ListBox_CdkeyList;
    // The list has one item by now, "Diablo II", because chooseAccountGame replaced the catalogue.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    // "Diablo II" is served from the active tab's pair: the header, the page, the game type and
    // the rows all name that tab's pool.
    QCOMPARE(ui().Panel_Game->text(), Diablo2ExpTab);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    QVERIFY(ui().ListBox_SteamList->selectedItems().isEmpty());
    QCOMPARE(window.gameType(), u"Diablo2_Exp"_s);
    QCOMPARE(cell(keyUi().EasyListview, 0, 1), u"EEEE"_s);
}

void TestConsole::showingAgainSelectsTheActiveTab()
{
    writeList(u"[Diablo2_Exp]\n<EEEE>=1\n[Steam]\n<cafe01>_1=<pw>\n"_s);
    TfTavroCdkey &window = openWindow();
    keyUi().ChromeTabs->setCurrentIndex(1);
    chooseAccountGame(u"Steam"_s);
    window.hide();
    // The file changes behind the hidden window, so the second row can appear only if showing
    // reads the pool again.
    writeList(u"[Diablo2_Exp]\n<EEEE>=1\n<FFFF>=0\n[Steam]\n<cafe01>_1=<pw>\n"_s);
    window.show();
    // Steam was in front when the window was hidden, yet showing goes back to the tab that is
    // active.
    QCOMPARE(window.gameType(), u"Diablo2_Exp"_s);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    // The added key is switched off with =0, and it still has a row.
    QCOMPARE(rowCount(keyUi().EasyListview), 2);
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
    // The active tab belongs to the other pair, so the click moves to the first tab of the
    // Warcraft III pair.
    QTest::newRow("a game of the CD-key list brings its pair's base tab")
        << QStringList{u"tab 2"_s, u"key game Warcraft III"_s} << u"WarCraft3"_s;
    // Tab 4 is already part of the Warcraft III pair, so the account game in between does not make
    // it fall back to tab 3.
    QTest::newRow("a tab of the game's pair stays")
        << QStringList{u"tab 4"_s, u"account game"_s, u"key game Warcraft III"_s}
        << u"WarCraft3_Exp"_s;
    // A plain QTabBar changes its tab on a wheel turn; here the tab, and with it the target of a
    // save, must stay.
    QTest::newRow("the wheel only scrolls")
        << QStringList{u"tab 3"_s, u"wheel"_s} << u"WarCraft3"_s;
    // There is no CD-key section to save to while an account game is chosen, so the section is
    // left empty.
    QTest::newRow("keyboard in the account list chooses the game")
        << QStringList{u"account game"_s, u"key down"_s} << QString();
}

void TestConsole::saveWritesTheSectionShown()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, section);

    // No CD-key section exists yet, so the section that appears in the file at the end was made by
    // the save.
    writeList(u"[RockStar]\n<rs>_1=<pw>\n[Steam]\n<st>_1=<pw>\n"_s);
    TfTavroCdkey &window = openWindow();
    // The order matters to the steps: "Warcraft III" is row 1 of its list, and RockStar comes
    // before Steam so that one press of Down leads to Steam.
    window.setGameLists({{u"Diablo II"_s, u"Warcraft III"_s},
                         {u"RockStar"_s, u"Steam"_s},
                         {u"Diablo2"_s, u"WarCraft3"_s}});
    for (const QString &step : std::as_const(steps)) {
        if (step.startsWith(u"tab "_s)) {
            // "tab 3" gives 3 after its first four characters, and so index 2.
            keyUi().ChromeTabs->setCurrentIndex(step.mid(4).toInt() - 1);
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
            // Goes from RockStar, chosen by the step before, to Steam; the keyboard must choose a
            // game just as a click does.
            QTest::keyClick(ui().ListBox_SteamList, Qt::Key_Down);
        } else if (step == u"wheel") {
            // One notch of the wheel downwards, with the pointer over the strip.
            QWheelEvent wheel(QPointF(10, 10), keyUi().ChromeTabs->mapToGlobal(QPointF(10, 10)), {},
                              QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(keyUi().ChromeTabs, &wheel);
        }
    }
    if (section.isEmpty()) {
        // The account page is in front, for the game the keyboard moved to.
        QCOMPARE(window.gameType(), u"Steam"_s);
        QCOMPARE(ui().Panel_Game->text(), u"Steam"_s);
        QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"AutoLogin"_s);
        // The rest types a key and saves it, which needs the key page.
        return;
    }
    // Game type, tab, header and page name the same pool, and the save goes there.
    QCOMPARE(window.gameType(), section);
    // A save must not go to a pool other than the one the operator sees, so four places are
    // compared before saving.
    QCOMPARE(keyUi().ChromeTabs->activeGameType(), section);
    QCOMPARE(ui().Panel_Game->text(), keyUi().ChromeTabs->activeCaption());
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    keyUi().Memo->setPlainText(u"TYPED"_s);
    QTest::mouseClick(keyUi().Button_EditAndSave, Qt::LeftButton);
    // For "tab 3" the file must hold [WarCraft3] with the stored form of TYPED and =1 right below
    // it; a new key is switched on.
    QVERIFY(
        listText().contains(u"[%1]\n%2=1"_s.arg(section, withStoredTexts(StoreKey, u"<TYPED>"_s))));
}

void TestConsole::withoutACatalogueTheListsShowThePools()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n[Steam]\n<st>_1=<pw>\n[UseSteam]\n<st>_1=10.0.0.2\n"_s);
    TfTavroCdkey &window = openWindow();
    // The names come from the pools in the file: [Steam] gives an item, while [UseSteam], which
    // lists holders, gives none.
    QCOMPARE(ui().ListBox_SteamList->count(), 1);
    QCOMPARE(ui().ListBox_SteamList->item(0)->text(), u"Steam"_s);
    // One item for each of the four tabs, also for those whose section is not in the file.
    QCOMPARE(ui().ListBox_CdkeyList->count(), 4);
    QVERIFY(!statusLabel(u"Status_note"_s).isEmpty());
    // An item of the CD-key list that names a tab chooses that tab.
    QListWidget *list = ui().ListBox_CdkeyList;
    // Row 3 is the fourth tab, and there is no pair to choose from here: the item names the tab
    // directly.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(3)).center());
    QCOMPARE(window.gameType(), u"WarCraft3_Exp"_s);
    QCOMPARE(keyUi().ChromeTabs->activeCaption(), WarCraft3ExpTab);
    // The catalogue replaces them once it comes.
    window.setGameLists({{u"Diablo II"_s}, {u"Steam"_s, u"RockStar"_s}, {u"Diablo2"_s}});
    QCOMPARE(ui().ListBox_CdkeyList->count(), 1);
    // The note goes together with the lists made up from the pools.
    QCOMPARE(statusLabel(u"Status_note"_s), QString());
}

void TestConsole::attachedConsoleShowsTheServiceOrWhyNot()
{
    // As another process would run it: only the status endpoint, on loopback.
    writeFile(m_folder->filePath(u"cdset.ini"_s),
              "[setup]\nstore_key=4660\n[status]\naddress=127.0.0.1:0\ntoken=t0k\n");
    // Port 0 lets the system pick a free port, so runs beside each other do not collide; the
    // server must be built while the file still says so.
    m_server = std::make_unique<Server>(m_folder->path(), QCoreApplication::applicationFilePath());
    m_server->operations().start();
    // The file now names the port that was picked. The store and the link are built after this,
    // because the console finds the service through these settings.
    writeFile(m_folder->filePath(u"cdset.ini"_s),
              u"[setup]\nstore_key=4660\n[status]\naddress=127.0.0.1:%1\ntoken=t0k\n"_s
                  .arg(m_server->operations().statusPort())
                  .toUtf8());
    m_store = std::make_unique<ConsoleStore>(m_folder->path());
    m_link = std::make_unique<AttachedService>(m_folder->path(), m_store->settings());
    m_window = std::make_unique<TfTavroCdkey>(*m_link, *m_store, m_folder->path());
    m_window->show();
    // The status comes over a connection, so it takes a while. It can be read, and what it says is
    // that the service's own endpoints are closed.
    QTRY_VERIFY(statusLabel(u"Status_endpoints"_s).startsWith(u"Not listening: "_s));
    QCOMPARE(statusLabel(u"Status_clients"_s), u"Clients alive: 0"_s);

    // With the endpoint gone, the next reading fails and the console must say so instead of
    // keeping the last status.
    m_server->operations().stop();
    QTRY_VERIFY(
        statusLabel(u"Status_endpoints"_s).startsWith(u"The server's status cannot be read: "_s));
    // A count of clients that can no longer be read is hidden, not left standing at 0.
    QVERIFY(!m_window->statusBar()->findChild<QLabel *>(u"Status_clients"_s)->isVisible());
    // The pools are the console's to edit all the same.
    keyUi().Memo->setPlainText(u"TYPED"_s);
    // The save goes to the file through the console's own store, so it works although the service
    // cannot be reached.
    QTest::mouseClick(keyUi().Button_EditAndSave, Qt::LeftButton);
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
    // A pair needs a base and an expansion key. Diablo II has two and one free, which makes one
    // pair; Warcraft III has one and none, which makes no pair.
    QCOMPARE(statusLabel(u"Status_pairs"_s), u"Pairs free: D2 1, W3 0"_s);
    // The game lists count free and all pairs or accounts beside each name.
    m_window->setGameLists(
        {{u"Diablo II"_s, u"Warcraft III"_s}, {}, {u"Diablo2"_s, u"WarCraft3"_s}});
    // The count sits in a role of its own beside the item's text.
    const auto count = [this](int row) {
        return ui().ListBox_CdkeyList->item(row)->data(CountDelegate::CountRole).toString();
    };
    // Free pairs before all pairs: two base keys and one expansion key make one pair, and it is
    // free.
    QCOMPARE(count(0), u"1/1"_s);
    QCOMPARE(count(1), u"0/0"_s);
    // The count does not get into the text, so the item can still be matched by the game's name.
    QCOMPARE(ui().ListBox_CdkeyList->item(0)->text(), u"Diablo II"_s);
}

void TestConsole::storeChangesRefreshTheViewLaterAndOnce()
{
    writeList(u"[Diablo2]\n<B1>=1\n<B2>=1\n[Diablo2_Exp]\n<E1>=1\n<E2>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    CdKeys &keys = window.store().cdKeys();
    // Spies on the pool behind the view, so changes made by sorting or filtering are not counted.
    QSignalSpy changed(&keyUi().EasyListview->pool(), &QAbstractItemModel::dataChanged);
    // As request handling does it: no view work on the way.
    keys.Set_Cdkey(u"Diablo2"_s, u"B1"_s, u"10.0.0.2"_s);
    keys.Set_Cdkey(u"Diablo2_Exp"_s, u"E1"_s, u"10.0.0.2"_s);
    keys.Set_Cdkey(u"Diablo2"_s, u"B2"_s, u"10.0.0.3"_s);
    // Three hand-outs are done and the view has not moved: its refresh waits for the event loop.
    QCOMPARE(cell(keyUi().EasyListview, 0, 2), QString());

    // Waits for the last change of this pool; the row before it can then be compared at once, as
    // one refresh brings both.
    QTRY_COMPARE(cell(keyUi().EasyListview, 1, 2), u"10.0.0.3"_s);
    QCOMPARE(cell(keyUi().EasyListview, 0, 2), u"10.0.0.2"_s);
    // One refresh for the three changes, touching only the two rows of this pool.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(keyUi().Label_CdkeyStatus->text(),
             u"Free: 0    Held: 2    Switched off: 0    All in use"_s);
    // Both base keys are held, so no pair is left although E2 is still free.
    QCOMPARE(statusLabel(u"Status_pairs"_s), u"Pairs free: D2 0, W3 0"_s);
    QVERIFY(window.tray().toolTip().contains(u"Pairs free: D2 0, W3 0"_s));
}

void TestConsole::holderChangesKeepTheRows()
{
    writeList(u"[Diablo2]\n<B1>=1\n<B2>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    CdKeys &keys = window.store().cdKeys();
    ReportView *view = keyUi().EasyListview;
    clickRow(view, 1);
    // A reset of the model would drop the selection and the focus, so it must not happen in this
    // test.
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
    // The three changes arrive in one refresh, so once the new row is there the other cells can be
    // compared directly.
    QTRY_COMPARE(rowCount(view), 3);
    QCOMPARE(cell(view, 1, 2), QString());
    QCOMPARE(checkState(view, 0), Qt::Unchecked);
    QCOMPARE(cell(view, 2, 1), u"B3"_s);
    QCOMPARE(view->selectedPoolRows(), QList<int>{1});
    // Not even the added key rebuilt the table: it was inserted below the rows already there.
    QCOMPARE(reset.size(), 0);
    // B2 was released and B3 is new, which makes two free; B1 is switched off and counts neither
    // as free nor as held.
    QCOMPARE(keyUi().Label_CdkeyStatus->text(), u"Free: 2    Held: 0    Switched off: 1"_s);
}

void TestConsole::hiddenWindowRefreshesWhenShown()
{
    writeList(u"[Diablo2]\n<B1>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    // The pool was loaded while the window was visible, so there is an old row that can lag
    // behind.
    window.hide();
    window.store().cdKeys().Set_Cdkey(u"Diablo2"_s, u"B1"_s, u"10.0.0.2"_s);
    // The counts follow at once; the rows wait for the window.
    QTRY_COMPARE(keyUi().Label_CdkeyStatus->text(),
                 u"Free: 0    Held: 1    Switched off: 0    All in use"_s);
    // The counts have followed by now, which shows that a refresh took place and left the rows
    // alone.
    QCOMPARE(cell(keyUi().EasyListview, 0, 2), QString());
    window.show();
    // Compared without waiting: the rows must be up to date by the time show() returns.
    QCOMPARE(cell(keyUi().EasyListview, 0, 2), u"10.0.0.2"_s);
}

void TestConsole::accountChangeOnTheKeyPageLoadsNoAccounts()
{
    writeList(u"[Diablo2]\n<SECRET-KEY>=1\n[Steam]\n<cafe>_1=<pw>\n"_s);
    TfTavroCdkey &window = openWindow();
    keyUi().Memo->setPlainText(u"typed"_s);
    // Started after the window has loaded its pool, so it holds what the account change alone
    // causes.
    StderrCapture log;
    // The arguments are the service, the ID, its suffix and the PC that now holds the account.
    window.store().accounts().replaceHoldingsWith(u"Steam"_s, u"cafe"_s, u"1"_s, u"10.0.0.2"_s);
    // The tray's text marks the moment when the change has been taken in; checking the page
    // earlier would prove nothing.
    QTRY_VERIFY(window.tray().toolTip().contains(u"Steam: 0 of 1 free"_s));
    // The account page is behind the key page, so its rows need not be read for a change in the
    // counts.
    QCOMPARE(rowCount(accountUi().EasyListview_ID), 0);
    QVERIFY(log.lines().filter(u"SECRET-KEY"_s).isEmpty());
    // What the operator types stays, and the page too.
    QCOMPARE(keyUi().Memo->toPlainText(), u"typed"_s);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    // Nor would the account loader decode a key section, whoever asked it to.
    QVERIFY(window.store().accounts().rows(u"Diablo2"_s).isEmpty());
}

void TestConsole::dryPoolStaysMarked()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n[Diablo2_Exp]\n<EEEE>=1\n<FFFF>=1\n[Steam]\n<a1>_1=<p1>\n"
              u"[UseCdkey]\n<AAAA>=10.0.0.2\n<EEEE>=10.0.0.2\n[UseSteam]\n<a1>_1=10.0.0.3\n"_s);
    openWindow();
    m_window->setGameLists({{u"Diablo II"_s}, {u"Steam"_s}, {u"Diablo2"_s}});
    const GameTabs *tabs = keyUi().ChromeTabs;
    // A tab shows its count in a label at its right side; the tab is found by its game, because
    // tabs can be moved.
    const auto tabCount = [tabs](const QString &type) {
        return qobject_cast<QLabel *>(
                   tabs->tabButton(tabs->tabOfGameType(type), QTabBar::RightSide))
            ->text();
    };
    // Taken after setGameLists, which replaces the items; the pointers are used again after the
    // release further down.
    const QListWidgetItem *diablo = ui().ListBox_CdkeyList->item(0);
    const QListWidgetItem *steam = ui().ListBox_SteamList->item(0);
    auto *exhausted = m_window->statusBar()->findChild<QToolButton *>(u"Status_exhausted"_s);
    QCOMPARE(tabCount(u"Diablo2"_s), u"0/1 all in use"_s);
    // One of the two expansion keys is held and one is free.
    QCOMPARE(tabCount(u"Diablo2_Exp"_s), u"1/2"_s);
    // The scarcer half decides: no base key and one expansion key are free, so no pair is, out of
    // the single pair one base key allows.
    QCOMPARE(diablo->data(CountDelegate::CountRole).toString(), u"0/1 all in use"_s);
    QVERIFY(diablo->data(CountDelegate::DryRole).toBool());
    QCOMPARE(steam->data(CountDelegate::CountRole).toString(), u"0/1 all in use"_s);
    QVERIFY(keyUi().Label_CdkeyStatus->text().endsWith(u"All in use"_s));
    QVERIFY(!exhausted->isHidden());
    // Here the first number counts what is in use, while the tabs and lists count what is free.
    QCOMPARE(exhausted->text(), u"All in use: Diablo II (1/1), Steam (1/1)"_s);

    // Denied requests, as the service tells them, open from the status bar, newest first.
    const QDateTime at = QDateTime::currentDateTimeUtc();
    // Sets the fields the list shows, the time, the pool and the PC, and marks the event as a
    // denial.
    const auto denial = [](const QDateTime &time, const QString &pool, const QString &ip) {
        UsageEvent event;
        event.time = time;
        event.kind = UsageEvent::Kind::Denial;
        event.pool = pool;
        event.clientIp = ip;
        return event;
    };
    ServiceState state;
    // The state holds the older denial first, so the list has to turn the order round.
    state.recentDenials = {denial(at.addSecs(-5), u"Diablo2"_s, u"10.0.0.7"_s),
                           denial(at, u"Steam"_s, u"10.0.0.8"_s)};
    // Stands for a status coming in from the service, as no client sends a request here.
    Q_EMIT m_link->stateArrived(state);
    exhausted->click();
    QTreeWidget &denials = m_window->denialList().list();
    QVERIFY(m_window->denialList().isVisible());
    QCOMPARE(denials.topLevelItemCount(), 2);
    // The event's time is in UTC, and the list shows it in local time.
    QCOMPARE(denials.topLevelItem(0)->text(0), at.toLocalTime().toString(u"MM-dd HH:mm:ss"));
    QCOMPARE(denials.topLevelItem(0)->text(1), u"10.0.0.8"_s);
    QCOMPARE(denials.topLevelItem(0)->text(2), u"Steam"_s);
    // A pool that has a tab is shown by the tab's caption; Steam has none and appears under its
    // own name.
    QCOMPARE(denials.topLevelItem(1)->text(2), Diablo2Tab);

    // A key back, and the marks go.
    clickRow(keyUi().EasyListview, 0);
    // Frees AAAA, the clicked row; EEEE stays held, but the other expansion key completes the
    // pair.
    runPopup(u"N_Clear"_s);
    QTRY_COMPARE(tabCount(u"Diablo2"_s), u"1/1"_s);
    QVERIFY(!diablo->data(CountDelegate::DryRole).toBool());
    QCOMPARE(diablo->data(CountDelegate::CountRole).toString(), u"1/1"_s);
    // Diablo II leaves the text, while Steam's only account is still held.
    QCOMPARE(exhausted->text(), u"All in use: Steam (1/1)"_s);
    QVERIFY(!keyUi().Label_CdkeyStatus->text().contains(u"All in use"_s));
}

void TestConsole::messagesKeepTheLatestTwenty()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n"_s);
    openWindow();
    auto *message = m_window->statusBar()->findChild<QToolButton *>(u"Status_message"_s);
    QVERIFY(message->isHidden());
    // 25 messages are more than are kept, so the first five drop out. Even turns switch the key
    // off, and turn 24, the last, is even.
    for (int tick = 0; tick < 25; ++tick)
        setCheckState(keyUi().EasyListview, 0, tick % 2 == 0 ? Qt::Unchecked : Qt::Checked);
    // A reference to the panel's own list, so it also shows messages that come later.
    const QList<StatusPanel::Message> &messages = m_window->status().messages();
    QCOMPARE(messages.size(), StatusPanel::KeptMessages);
    QCOMPARE(messages.constLast().text, Diablo2Tab + u": a key was switched off."_s);
    QVERIFY(!message->isHidden());
    // Compares the end of the text, so that something may stand before the message on the button.
    QVERIFY(message->text().endsWith(messages.constLast().text));
    // Beside the permanent items, never over them.
    const QWidget *endpoints = m_window->statusBar()->findChild<QLabel *>(u"Status_endpoints"_s);
    QVERIFY(message->geometry().right() < endpoints->geometry().left());

    message->click();
    QTreeWidget &list = m_window->messageList().list();
    QVERIFY(m_window->messageList().isVisible());
    QCOMPARE(list.topLevelItemCount(), StatusPanel::KeptMessages);
    // The window lists the newest message first, while the panel keeps it last.
    QCOMPARE(list.topLevelItem(0)->text(0), messages.constLast().time.toString(u"HH:mm:ss"));
    QCOMPARE(list.topLevelItem(0)->text(1), messages.constLast().text);
    // Row 19 is the last of the twenty and holds the oldest message still kept.
    QCOMPARE(list.topLevelItem(19)->text(1), messages.constFirst().text);
    // The open list follows.
    setCheckState(keyUi().EasyListview, 0, Qt::Checked);
    QCOMPARE(list.topLevelItem(0)->text(1), Diablo2Tab + u": a key was switched on."_s);
}

void TestConsole::keyboardReachesTheForms()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n[Steam]\n<a1>_1=<p1>\n"_s);
    openWindow();
    // Without an active window there is no focus widget, and shortcuts do not reach the window.
    activateWindow();
    // Ctrl+F finds, Esc clears what was found.
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), keyUi().Edit_KeyFilter);
    QTest::keyClicks(keyUi().Edit_KeyFilter, u"AA"_s);
    // "AA" is part of AAAA and not of BBBB.
    QCOMPARE(rowCount(keyUi().EasyListview), 1);
    QTest::keyClick(keyUi().Edit_KeyFilter, Qt::Key_Escape);
    // Esc empties the field itself, and both rows come back with it.
    QCOMPARE(keyUi().Edit_KeyFilter->text(), QString());
    QCOMPARE(rowCount(keyUi().EasyListview), 2);
    // Enter starts a key, Ctrl+Enter saves the box.
    keyUi().Memo->setFocus();
    QTest::keyClicks(keyUi().Memo, u"CCCC"_s);
    // Plain Enter must not save here: the box takes one key on each line.
    QTest::keyClick(keyUi().Memo, Qt::Key_Return);
    QTest::keyClicks(keyUi().Memo, u"DDDD"_s);
    QTest::keyClick(keyUi().Memo, Qt::Key_Return, Qt::ControlModifier);
    // Both lines became keys of their own in one save, next to each other and switched on.
    QVERIFY(listText().contains(withStoredTexts(StoreKey, u"<CCCC>=1\n<DDDD>=1"_s)));
    QCOMPARE(keyUi().Memo->toPlainText(), QString());
    // The menu's commands have keys: Ctrl+R frees the focused row.
    QCOMPARE(m_window->findChild<QAction *>(u"N_Clear"_s)->shortcut(),
             QKeySequence(Qt::CTRL | Qt::Key_R));

    chooseAccountGame(u"Steam"_s);
    activateWindow();
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    // The same shortcut goes to the filter of the page in front, now the account page.
    QCOMPARE(QApplication::focusWidget(), accountUi().Edit_IDFilter);
    // Enter in either field saves the account form; Tab goes from the ID to the password.
    accountUi().Edit_ID->setFocus();
    QTest::keyClicks(accountUi().Edit_ID, u"cafe02"_s);
    QTest::keyClick(accountUi().Edit_ID, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), accountUi().Edit_Pass);
    QTest::keyClicks(accountUi().Edit_Pass, u"pw02"_s);
    QTest::keyClick(accountUi().Edit_Pass, Qt::Key_Return);
    // The new suffix is not known beforehand, so the match ends at the underscore after the stored
    // ID.
    QVERIFY(listText().contains(withStoredTexts(StoreKey, u"<cafe02>_"_s)));
    QCOMPARE(lastMessage(), u"cafe02 was added to Steam."_s);
}

void TestConsole::savingWithoutAGameAsksForOne()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n"_s);
    openWindow();
    // The pages take the game of a save from this header, so clearing it leaves them without one.
    ui().Panel_Game->clear();
    keyUi().Memo->setPlainText(u"BBBB"_s);
    QTest::mouseClick(keyUi().Button_EditAndSave, Qt::LeftButton);
    QTest::mouseClick(accountUi().Button_SetID, Qt::LeftButton);
    // One notice from each page: both check the game before they look at their form.
    QCOMPARE(m_folder->notices, QStringList(2, u"Please select the game."_s));
    QCOMPARE(listText(), withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=1\n"_s));
    // What was typed stays in the box, so the operator can choose a game and save again.
    QCOMPARE(keyUi().Memo->toPlainText(), u"BBBB"_s);
}

void TestConsole::accountFormClearsOnAGameChange()
{
    writeList(u"[Steam]\n<cafe01>_5=<old>\n[RockStar]\n<rs>_1=<pw>\n"_s);
    openWindow();
    chooseAccountGame(u"Steam"_s);
    accountUi().Edit_ID->setText(u"cafe09"_s);
    accountUi().Edit_Pass->setText(u"secret"_s);
    // A client's request changes nothing in the form.
    m_window->store().accounts().replaceHoldingsWith(u"Steam"_s, u"cafe01"_s, u"5"_s,
                                                     u"10.0.0.2"_s);
    // The holder's arrival shows that the view was refreshed, so the form is compared after the
    // event that might have cleared it.
    QTRY_COMPARE(cell(accountUi().EasyListview_ID, 0, 3), u"10.0.0.2"_s);
    QCOMPARE(accountUi().Edit_ID->text(), u"cafe09"_s);
    QCOMPARE(accountUi().Edit_Pass->text(), u"secret"_s);
    chooseAccountGame(u"RockStar"_s);
    // What was typed was meant for Steam; left in the form, it could be saved to RockStar by
    // mistake.
    QCOMPARE(accountUi().Edit_ID->text(), QString());
    QCOMPARE(accountUi().Edit_Pass->text(), QString());
}

void TestConsole::releasingAPcFreesAllItHolds()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n[Diablo2_Exp]\n<EEEE>=1\n[Steam]\n<a1>_1=<p1>\n"
              u"[UseCdkey]\n<AAAA>=10.0.0.2\n<EEEE>=10.0.0.2\n[UseSteam]\n<a1>_1=10.0.0.2\n"
              u"[ID_UseTime]\n10.0.0.2=2026-12-15 10:00:00\n"_s);
    openWindow();
    clickRow(keyUi().EasyListview, 0);
    runPopup(u"N_ReleasePc"_s);
    // The release reaches past the pool on show: the expansion key, the account and the use time
    // go too, while the entries and the emptied sections' headings stay.
    QCOMPARE(listText(), withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=1\n[Diablo2_Exp]\n<EEEE>=1\n"
                                                   u"[Steam]\n<a1>_1=<p1>\n[UseCdkey]\n"
                                                   u"[UseSteam]\n[ID_UseTime]\n"_s));
    QCOMPARE(lastMessage(), u"Everything 10.0.0.2 held was released."_s);
    // The file and the message are up to date at once; the view follows with its next refresh.
    QTRY_COMPARE(cell(keyUi().EasyListview, 0, 2), QString());
}

void TestConsole::settingsDialogShowsTheFile()
{
    writeFile(m_folder->filePath(u"cdset.ini"_s),
              "[setup]\nstore_key=4660\nrandom_key=0\ncheck_use_timeout=1\ntimeout_hour=0x10\n");
    TfTavroCdkey &window = openWindow();
    TfSetup &setup = window.setupDialog();
    // The window keeps one dialog and returns it again, so what it holds lasts from one showing to
    // the next.
    QCOMPARE(&window.setupDialog(), &setup);
    QCOMPARE(setup.windowTitle(), u"시디키 설정"_s);
    QCOMPARE(setup.size(), QSize(365, 111));
    QVERIFY(!setup.ui().CheckBox_Random_Key->isChecked());
    QVERIFY(setup.ui().CheckBox_delete_timeout_use->isChecked());
    // The file says 0x10, which is read as hexadecimal and shown as a decimal number.
    QCOMPARE(setup.ui().Edit_TimeOut->text(), u"16"_s);
    QCOMPARE(setup.ui().Edit_TimeOut->geometry(), QRect(141, 37, 41, 21));
    const QString blanks(18, u' ');
    QVERIFY(setup.ui().CheckBox_delete_timeout_use->text().contains(u"후"_s + blanks + u"시간"_s));
    // Only digits can be typed.
    setup.ui().Edit_TimeOut->clear();
    // The letter and the minus sign are dropped as they are typed, which leaves "12".
    QTest::keyClicks(setup.ui().Edit_TimeOut, u"1a-2"_s);
    QCOMPARE(setup.ui().Edit_TimeOut->text(), u"12"_s);

    // Showing again does not reload the file.
    writeFile(m_folder->filePath(u"cdset.ini"_s), "[setup]\nstore_key=4660\nrandom_key=1\n");
    window.tray().menu().findChild<QAction *>(u"N_Setup"_s)->trigger();
    QVERIFY(setup.isVisible());
    // The file now has random_key=1, but the box still shows the value from the first reading.
    QVERIFY(!setup.ui().CheckBox_Random_Key->isChecked());
}

void TestConsole::settingsSave_data()
{
    QTest::addColumn<bool>("randomKey");
    QTest::addColumn<bool>("checkUseTimeout");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("notice");

    // The file as settingsSave writes it; a refused save has to leave exactly this text.
    const QString head = u"[setup]\nstore_key=4660\ntimeout_hour=7\n"_s;
    const QString refused =
        u"Enter the hours as a whole number from 0 to 8,760 (a year); nothing was saved."_s;
    // section() returns the part before "timeout_hour", so the expected text keeps the heading and
    // the store key and gets new values below. 0 is the lower end of the range.
    QTest::newRow("all three") << false << true << u"0"_s
                               << head.section(u"timeout_hour"_s, 0, 0)
                                      + u"timeout_hour=0\nrandom_key=0\ncheck_use_timeout=1\n"_s
                               << u"Saved."_s;
    QTest::newRow("empty hours save nothing") << true << false << QString() << head << refused;
    // One more than the largest signed 32-bit number: it must be refused and not wrap round to
    // another value.
    QTest::newRow("hours over 32 bits save nothing")
        << true << true << u"2147483648"_s << head << refused;
    // 365 days of 24 hours make 8760, the upper end of the range.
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

    writeFile(m_folder->filePath(u"cdset.ini"_s), "[setup]\nstore_key=4660\ntimeout_hour=7\n");
    TfTavroCdkey &window = openWindow(false);
    Ui::TfSetup &setup = window.setupDialog().ui();
    // The dialog's fields can be set and saved without showing it.
    setup.CheckBox_Random_Key->setChecked(randomKey);
    setup.CheckBox_delete_timeout_use->setChecked(checkUseTimeout);
    setup.Edit_TimeOut->setText(hours);
    // Captures the save itself, so that an exception reported on the way would be seen below.
    StderrCapture log;
    QTest::mouseClick(setup.Button1, Qt::LeftButton);
    // The hours are checked before anything is written: if they are refused, the two check boxes
    // are not saved either.
    QCOMPARE(setupText(), after);
    QCOMPARE(m_folder->notices, QStringList{notice});
    QVERIFY(log.lines().filter(u"ProcessExcept"_s).isEmpty());
}

void TestConsole::settingsCancelSavesNothing()
{
    const QByteArray before = "[setup]\nstore_key=4660\ntimeout_hour=7\n";
    writeFile(m_folder->filePath(u"cdset.ini"_s), before);
    TfTavroCdkey &window = openWindow();
    TfSetup &setup = window.setupDialog();
    setup.show();
    // Both values would be accepted by a save, so an unchanged file shows that Cancel wrote
    // nothing.
    setup.ui().CheckBox_Random_Key->setChecked(false);
    setup.ui().Edit_TimeOut->setText(u"9"_s);
    // The range is said before anything is refused.
    QVERIFY(setup.ui().Label_TimeOutRange->text().contains(u"8,760"_s));
    QTest::mouseClick(setup.ui().Button_Cancel, Qt::LeftButton);
    QVERIFY(!setup.isVisible());
    // Compared byte by byte, so that even a rewrite with the same settings in another form would
    // show.
    QCOMPARE(setupText().toUtf8(), before);
    QVERIFY(m_folder->notices.isEmpty());
}

void TestConsole::closingKeepsTheProgramRunning()
{
    TfTavroCdkey &window = openWindow();
    QSignalSpy closed(&window, &TfTavroCdkey::closed);
    // close() returns false because the window refuses to be closed; it only gets out of the way.
    QVERIFY(!window.close());
    QCOMPARE(closed.size(), 0);
    // Without a tray a hidden window could not be brought back, so there it is minimized instead.
    if (Tray::available()) {
        QVERIFY(window.isHidden());
    } else {
        QVERIFY(window.isVisible());
        QVERIFY(window.isMinimized());
    }
    // The tray's item must undo both forms, hiding and minimizing.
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
    QVERIFY(m_folder->notices.isEmpty());
    // The signal closed tells that the program may end; closing the window by its button does not
    // send it.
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
    // Set before the exit is triggered, because the question is answered during that call.
    m_folder->answer = confirmed;
    window.tray().menu().findChild<QAction *>(u"Exit1"_s)->trigger();
    QCOMPARE(m_folder->notices,
             QStringList{u"PCs using keys or accounts: 2. Exit the server anyway?"_s});
    QCOMPARE(closed.size(), confirmed ? 1 : 0);
}

void TestConsole::exitEndsTheProgramAlsoWhileHidden()
{
    TfTavroCdkey &window = openWindow();
    window.hide();
    QSignalSpy closed(&window, &TfTavroCdkey::closed);
    // Called directly on a hidden window: the exit must not depend on a visible window being
    // closed.
    window.Exit1Click();
    QCOMPARE(closed.size(), 1);
}

void TestConsole::trayMenuAndPopupMenu()
{
    TfTavroCdkey &window = openWindow(false);
    QStringList tray;
    // Name and text are joined, so one comparison checks both and the order of the items; other
    // tests find the actions by these names.
    for (const QAction *action : window.tray().menu().actions())
        tray.append(action->objectName() + u'=' + action->text());
    QCOMPARE(tray, QStringList(
                       {u"N_Show=Show"_s, u"N_Setup=설정"_s, u"N_Usage=Usage"_s, u"Exit1=Exit"_s}));
    // Each page's view has the same menu.
    for (PoolPage *page : QList<PoolPage *>{&window.keyPage(), &window.accountPage()}) {
        QStringList popup;
        for (const QAction *action : page->popupMenu().actions())
            popup.append(action->objectName() + u'=' + action->text());
        QCOMPARE(popup, QStringList({u"N_Delete=삭제"_s, u"N_Clear=초기화"_s,
                                     u"N_ReleasePc=Release everything this PC holds"_s}));
    }
}

void TestConsole::usageActionShowsTheUsagePage()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    window.tray().menu().findChild<QAction *>(u"N_Usage"_s)->trigger();
    UsagePage &page = window.usagePage();
    QVERIFY(page.isVisible());
    // The usage page opens as a window of its own and not as a third page of the notebook.
    QVERIFY(page.isWindow());
    QCOMPARE(page.windowTitle(), u"Usage"_s);
    // Reading goes on after the page has appeared; the test lets it end before closing the page.
    QTRY_VERIFY(!page.isReading());
    page.close();
    window.tray().menu().findChild<QAction *>(u"N_Usage"_s)->trigger();
    // Closing does not destroy the page: the second call of the action shows the same object
    // again.
    QCOMPARE(&window.usagePage(), &page);
    QVERIFY(page.isVisible());
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
