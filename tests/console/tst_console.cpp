#include "KeyListText.h"
#include "StderrCapture.h"
#include "TestFiles.h"
#include "common/AppVersion.h"
#include "console/AccountView.h"
#include "console/GameTabs.h"
#include "console/KeyView.h"
#include "console/PcType.h"
#include "console/Pictures.h"
#include "console/TfSetup.h"
#include "console/TfTavroCdkey.h"
#include "service/KeyService.h"
#include "console/Tray.h"
#include "update/UpdateFlow.h"
#include "ui_TfSetup.h"
#include "ui_TfTavroCdkey.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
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
    void choosingACdkeyGameKeepsTheKeyGame();
    void showingAgainSelectsTheActiveTab();

    void keyViewShowsThePool();
    void storeChangesRefreshTheViewLaterAndOnce();
    void holderChangesKeepTheRows();
    void hiddenWindowRefreshesWhenShown();
    void accountChangeOnTheKeyPageLoadsNoAccounts();
    void accountViewMasksPasswords_data();
    void accountViewMasksPasswords();
    void brokenEntryIsLoggedAndTheWindowGoesOn();
    void clickedRowsFillTheMemo();
    void clickedAccountFillsTheEdits();
    void headerClickMarksButDoesNotReorder();
    void tickingARowWritesItsFlag();

    void savingKeys_data();
    void savingKeys();
    void savingWithoutAGameAsksForOne();
    void refusedWriteIsShown();
    void addingAnAccount();
    void refusedAccountTextIsShownNotWritten();
    void deletingRows_data();
    void deletingRows();
    void resettingTheFocusedRow_data();
    void resettingTheFocusedRow();

    void settingsDialogShowsTheFile();
    void settingsSave_data();
    void settingsSave();

    void closingKeepsTheProgramRunning();
    void exitEndsTheProgram();
    void exitEndsTheProgramAlsoWhileHidden();
    void trayMenuAndPopupMenu();

private:
    void writeList(const QString &text);
    QString listText() const;
    QString setupText() const;
    TfTavroCdkey &openWindow(bool show = true);
    Ui::TfTavroCdkey &ui() { return m_window->ui(); }
    // Opens the window on the key view, or on the account view of `account` when it is given.
    QTreeWidget *openOnView(const QString &account);
    void chooseAccountGame(const QString &service);
    void clickRow(QTreeWidget *view, int row, Qt::KeyboardModifiers modifiers = {});
    void selectRows(QTreeWidget *view, const QList<int> &rows);
    void runPopup(const QString &actionName);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TfTavroCdkey> m_window;
};

void TestConsole::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    writeFile(m_dir->filePath(u"cdset.ini"_s), "[setup]\nstore_key=4660\n");
}

void TestConsole::cleanup()
{
    m_window.reset();
    m_dir.reset();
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
    m_window = std::make_unique<TfTavroCdkey>(m_dir->path(), TfTavroCdkey::StartService::No);
    if (show)
        m_window->show();
    return *m_window;
}

QTreeWidget *TestConsole::openOnView(const QString &account)
{
    openWindow();
    if (account.isEmpty())
        return ui().EasyListview;
    chooseAccountGame(account);
    return ui().EasyListview_ID;
}

void TestConsole::chooseAccountGame(const QString &service)
{
    m_window->setGameLists({u"Diablo II"_s}, {u"RockStar"_s, service});
    QListWidget *list = ui().ListBox_SteamList;
    QListWidgetItem *item = list->findItems(service, Qt::MatchExactly).constFirst();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void TestConsole::clickRow(QTreeWidget *view, int row, Qt::KeyboardModifiers modifiers)
{
    // Right of the check box, so that the click selects without ticking.
    const QRect rect = view->visualItemRect(view->topLevelItem(row));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                      QPoint(view->columnViewportPosition(1) + 20, rect.center().y()));
}

void TestConsole::selectRows(QTreeWidget *view, const QList<int> &rows)
{
    view->clearSelection();
    for (const int row : rows)
        clickRow(view, row, Qt::ControlModifier);
}

void TestConsole::runPopup(const QString &actionName)
{
    QAction *action = m_window->popupMenu().findChild<QAction *>(actionName);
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
    QVERIFY(!window.updates().timer().isActive());
    chooseAccountGame(u"Steam"_s);
    QCOMPARE(ui().ListBox_SteamList->selectedItems().size(), 1);

    Q_EMIT window.updates().gameListsChanged({u"Diablo II"_s, u"Warcraft III"_s}, {u"Steam"_s});
    const auto texts = [](const QListWidget *list) {
        QStringList items;
        for (int row = 0; row < list->count(); ++row)
            items.append(list->item(row)->text());
        return items;
    };
    QCOMPARE(texts(ui().ListBox_CdkeyList), QStringList({u"Diablo II"_s, u"Warcraft III"_s}));
    QCOMPARE(texts(ui().ListBox_SteamList), QStringList{u"Steam"_s});
    QVERIFY(ui().ListBox_SteamList->selectedItems().isEmpty());

    StderrCapture log;
    Q_EMIT window.updates().updateNotice(u"Rired Odidod Update"_s, u"Updating now"_s);
    QCOMPARE(log.lines(), QStringList{u"TavroCdkey : Message : Updating now"_s});
}

void TestConsole::windowStartsOnTheFirstTab()
{
    writeList(u"[Diablo2]\n<AAAA-1111>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    QCOMPARE(window.centralWidget()->size(), QSize(736, 539));
    QCOMPARE(ui().ChromeTabs->objectName(), u"ChromeTabs"_s);
    QCOMPARE(ui().ChromeTabs->count(), 4);
    const QStringList captions = {Diablo2Tab, Diablo2ExpTab, WarCraft3Tab, WarCraft3ExpTab};
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(ui().ChromeTabs->tabText(i), captions.at(i));
    QVERIFY(ui().ChromeTabs->isMovable());
    QVERIFY(ui().ChromeTabs->usesScrollButtons());
    QVERIFY(!ui().ChromeTabs->tabsClosable());
    QCOMPARE(ui().Panel_Game->text(), Diablo2Tab);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    QCOMPARE(window.gameType(), u"Diablo2"_s);
    QCOMPARE(ui().EasyListview->topLevelItemCount(), 1);
    QVERIFY(ui().GroupBox_SetID->isHidden());
    QCOMPARE(ui().Button_Test->isHidden(), PcType() != u"test");
    QCOMPARE(ui().GroupBox_SetCdkey->title(), u"시디키 추가 / 저장"_s);
    QCOMPARE(ui().Button_EditAndSave->text(), u" 추가 / 저장"_s);
    QCOMPARE(ui().GroupBox_SetID->title(), u"자동 로그인 ID, Pass"_s);
    QCOMPARE(ui().Button_SetID->text(), u"추가/저장"_s);
    QCOMPARE(ui().Panel_GameList->width(), 185);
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
    QCOMPARE(ui().EasyListview->topLevelItemCount(), 0);

    window.show();
    QCOMPARE(window.gameType(), u"WarCraft3"_s);
    QCOMPARE(ui().EasyListview->topLevelItemCount(), 1);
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
    QVERIFY(ui().GroupBox_SetID->isHidden());
    QCOMPARE(ui().EasyListview->topLevelItemCount(), 1);
    QCOMPARE(ui().EasyListview->topLevelItem(0)->text(1), key);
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
    QCOMPARE(ui().EasyListview->topLevelItem(0)->text(1), u"W3-EXP"_s);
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
    QVERIFY(!ui().GroupBox_SetID->isHidden());
    QTreeWidget *view = ui().EasyListview_ID;
    QCOMPARE(view->topLevelItemCount(), 1);
    const QStringList cells = {view->topLevelItem(0)->text(0), view->topLevelItem(0)->text(1),
                               view->topLevelItem(0)->text(2), view->topLevelItem(0)->text(3),
                               view->topLevelItem(0)->text(4)};
    QCOMPARE(cells, QStringList({u"1"_s, u"cafe01"_s, u"s*c*e*"_s, u"10.0.0.5"_s, u"77"_s}));
    QVERIFY(view->isColumnHidden(4));
    QCOMPARE(ui().Label_IDStatus->text(), u"Free: 0    Held: 1    Switched off: 0"_s);
}

void TestConsole::choosingACdkeyGameKeepsTheKeyGame()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n[Steam]\n<cafe01>_1=<pw>\n"_s);
    TfTavroCdkey &window = openWindow();
    chooseAccountGame(u"Steam"_s);
    QListWidget *list = ui().ListBox_CdkeyList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QCOMPARE(ui().Panel_Game->text(), u"Diablo II"_s);
    QCOMPARE(ui().Notebook->currentWidget()->windowTitle(), u"Cdkey"_s);
    QVERIFY(ui().ListBox_SteamList->selectedItems().isEmpty());
    QCOMPARE(window.gameType(), u"Steam"_s);
    QCOMPARE(ui().EasyListview->topLevelItemCount(), 1);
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
    QCOMPARE(ui().EasyListview->topLevelItemCount(), 2);
    QCOMPARE(ui().Panel_Game->text(), u"Steam"_s);
}

void TestConsole::keyViewShowsThePool()
{
    writeList(u"[Diablo2]\n<AAAA-1111>=1\n<BBBB-2222>=0\n<CCCC-3333>=1\n<DDDD-4444>=x\n"
              u"[UseCdkey]\n<CCCC-3333>=192.168.0.21\n"_s);
    const QString before = listText();
    openWindow();
    // The marks a reload sets are not written back (DDDD-4444 would become "0").
    QCOMPARE(listText(), before);
    QTreeWidget *view = ui().EasyListview;
    QCOMPARE(view->columnCount(), 3);
    const QStringList captions = {view->headerItem()->text(0), view->headerItem()->text(1),
                                  view->headerItem()->text(2)};
    QCOMPARE(captions, QStringList({u"Num"_s, u"CD Key"_s, u"Status"_s}));
    QCOMPARE(view->columnWidth(1), 300);
    QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(view->topLevelItemCount(), 4);
    QStringList rows;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = view->topLevelItem(i);
        rows.append(u"%1 %2 %3 %4"_s.arg(item->text(0), item->text(1), item->text(2))
                        .arg(item->checkState(0) == Qt::Checked));
    }
    QCOMPARE(rows, QStringList({u"1 AAAA-1111  1"_s, u"2 BBBB-2222  0"_s,
                                u"3 CCCC-3333 192.168.0.21 1"_s, u"4 DDDD-4444  0"_s}));
    QCOMPARE(ui().Label_CdkeyStatus->text(), u"Free: 1    Held: 1    Switched off: 2"_s);
}

void TestConsole::storeChangesRefreshTheViewLaterAndOnce()
{
    writeList(u"[Diablo2]\n<B1>=1\n<B2>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    CdKeys &keys = window.service().cdKeys();
    StderrCapture log;
    // As request handling does it: no view work on the way.
    keys.Set_Cdkey(u"Diablo2"_s, withStoredTexts(StoreKey, u"<B1>"_s), u"10.0.0.2"_s);
    keys.Set_Cdkey(u"Diablo2"_s, withStoredTexts(StoreKey, u"<B2>"_s), u"10.0.0.3"_s);
    QCOMPARE(log.lines().filter(u"Load_CDKeyList"_s).size(), 0);
    QCOMPARE(ui().EasyListview->topLevelItem(0)->text(2), QString());

    QTRY_COMPARE(log.lines().filter(u"Load_CDKeyList"_s).size(), 1);
    QCOMPARE(ui().EasyListview->topLevelItem(0)->text(2), u"10.0.0.2"_s);
    QCOMPARE(ui().EasyListview->topLevelItem(1)->text(2), u"10.0.0.3"_s);
    QCOMPARE(ui().Label_CdkeyStatus->text(), u"Free: 0    Held: 2    Switched off: 0"_s);
}

void TestConsole::holderChangesKeepTheRows()
{
    writeList(u"[Diablo2]\n<B1>=1\n<B2>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    CdKeys &keys = window.service().cdKeys();
    QTreeWidget *view = ui().EasyListview;
    const QTreeWidgetItem *second = view->topLevelItem(1);
    clickRow(view, 1);
    StderrCapture log;

    // A hand-out changes one cell: the rows and the operator's selection stay.
    keys.Set_Cdkey(u"Diablo2"_s, withStoredTexts(StoreKey, u"<B2>"_s), u"10.0.0.3"_s);
    QTRY_COMPARE(log.lines().filter(u"Load_CDKeyList"_s).size(), 1);
    QCOMPARE(view->topLevelItem(1), second);
    QCOMPARE(second->text(2), u"10.0.0.3"_s);
    QVERIFY(second->isSelected());

    // A release and a switched-off key show the same way; a new key is a new row.
    keys.Clear_All_Key(u"10.0.0.3"_s);
    keys.setKeyEnabled(u"Diablo2"_s, u"B1"_s, false);
    keys.addKeys(u"Diablo2"_s, {u"B3"_s});
    QTRY_COMPARE(log.lines().filter(u"Load_CDKeyList"_s).size(), 2);
    QCOMPARE(view->topLevelItemCount(), 3);
    QCOMPARE(view->topLevelItem(1)->text(2), QString());
    QCOMPARE(view->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(view->topLevelItem(2)->text(1), u"B3"_s);
    QCOMPARE(ui().Label_CdkeyStatus->text(), u"Free: 2    Held: 0    Switched off: 1"_s);
}

void TestConsole::hiddenWindowRefreshesWhenShown()
{
    writeList(u"[Diablo2]\n<B1>=1\n"_s);
    TfTavroCdkey &window = openWindow();
    window.hide();
    StderrCapture log;
    window.service().cdKeys().Set_Cdkey(u"Diablo2"_s, withStoredTexts(StoreKey, u"<B1>"_s),
                                        u"10.0.0.2"_s);
    QTest::qWait(2 * TfTavroCdkey::ViewRefreshMs);
    QCOMPARE(log.lines().filter(u"Load_CDKeyList"_s).size(), 0);
    window.show();
    QCOMPARE(ui().EasyListview->topLevelItem(0)->text(2), u"10.0.0.2"_s);
}

void TestConsole::accountChangeOnTheKeyPageLoadsNoAccounts()
{
    writeList(u"[Diablo2]\n<SECRET-KEY>=1\n[Steam]\n<cafe>_1=<pw>\n"_s);
    TfTavroCdkey &window = openWindow();
    StderrCapture log;
    window.service().accounts().Set_AutoLoginId(
        u"Steam"_s, withStoredTexts(StoreKey, u"<cafe>_1"_s), u"10.0.0.2"_s);
    QTest::qWait(2 * TfTavroCdkey::ViewRefreshMs);
    QCOMPARE(ui().EasyListview_ID->topLevelItemCount(), 0);
    QVERIFY(log.lines().filter(u"SECRET-KEY"_s).isEmpty());
    // Nor would the account loader decode a key section, whoever asked it to.
    QVERIFY(window.service().accounts().rows(u"Diablo2"_s).isEmpty());
}

void TestConsole::accountViewMasksPasswords_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("shown");

    QTest::newRow("six characters") << u"abcdef"_s << u"a*c*e*"_s;
    QTest::newRow("odd length") << u"abcde"_s << u"a*c*e"_s;
    QTest::newRow("one character") << u"x"_s << u"x"_s;
}

void TestConsole::accountViewMasksPasswords()
{
    QFETCH(QString, password);
    QFETCH(QString, shown);

    writeList(u"[Steam]\n<id>_1=<%1>\n"_s.arg(password));
    openWindow();
    chooseAccountGame(u"Steam"_s);
    QCOMPARE(ui().EasyListview_ID->topLevelItem(0)->text(2), shown);
}

void TestConsole::brokenEntryIsLoggedAndTheWindowGoesOn()
{
    writeList(u"[Diablo2]\nnot-hex=1\n[Diablo2_Exp]\n<EEEE>=1\n"_s);
    StderrCapture log;
    TfTavroCdkey &window = openWindow();
    QVERIFY(log.lines().filter(QRegularExpression(u"^TavroCdkey : ProcessExcept : "_s)).size()
            == 1);
    ui().ChromeTabs->setCurrentIndex(1);
    QCOMPARE(window.gameType(), u"Diablo2_Exp"_s);
    QCOMPARE(ui().EasyListview->topLevelItemCount(), 1);
}

void TestConsole::clickedRowsFillTheMemo()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n<CCCC>=1\n"_s);
    openWindow();
    QTreeWidget *view = ui().EasyListview;
    ui().Memo->setPlainText(u"typed"_s);
    clickRow(view, 2);
    QCOMPARE(ui().Memo->toPlainText(), u"CCCC"_s);
    clickRow(view, 0, Qt::ControlModifier);
    QCOMPARE(ui().Memo->toPlainText(), u"AAAA\nCCCC"_s);
    clickRow(view, 1);
    QCOMPARE(ui().Memo->toPlainText(), u"BBBB"_s);
    clickRow(view, 2, Qt::ShiftModifier);
    QCOMPARE(ui().Memo->toPlainText(), u"BBBB\nCCCC"_s);
}

void TestConsole::clickedAccountFillsTheEdits()
{
    writeList(u"[Steam]\n<cafe01>_1=<pw0001>\n<cafe02>_2=<secret>\n"_s);
    openWindow();
    chooseAccountGame(u"Steam"_s);
    clickRow(ui().EasyListview_ID, 1);
    QCOMPARE(ui().Edit_ID->text(), u"cafe02"_s);
    QCOMPARE(ui().Edit_Pass->text(), u"s*c*e*"_s);
}

void TestConsole::headerClickMarksButDoesNotReorder()
{
    writeList(u"[Diablo2]\n<BBBB>=1\n<AAAA>=1\n"_s);
    openWindow();
    QTreeWidget *view = ui().EasyListview;
    QHeaderView *header = view->header();
    const QPoint keyHeader(header->sectionViewportPosition(1) + 20, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, keyHeader);
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, keyHeader);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(view->topLevelItem(0)->text(1), u"BBBB"_s);
    QCOMPARE(view->topLevelItem(1)->text(1), u"AAAA"_s);
}

void TestConsole::tickingARowWritesItsFlag()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n<BBBB>=0\n"_s);
    openWindow();
    QTreeWidget *view = ui().EasyListview;
    view->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(listText(), withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=0\n<BBBB>=0\n"_s));
    view->topLevelItem(1)->setCheckState(0, Qt::Checked);
    QCOMPARE(listText(), withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=0\n<BBBB>=1\n"_s));
    QCOMPARE(view->topLevelItem(0)->checkState(0), Qt::Unchecked);
}

void TestConsole::savingKeys_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("after");

    QTest::newRow("new key goes in ticked")
        << u"[Diablo2]\n<AAAA>=1\n"_s << u"NEW-KEY"_s << u"[Diablo2]\n<AAAA>=1\n<NEW-KEY>=1\n"_s;
    QTest::newRow("unticked key stays unticked")
        << u"[Diablo2]\n<AAAA>=0\n"_s << u"AAAA"_s << u"[Diablo2]\n<AAAA>=0\n"_s;
    QTest::newRow("case-differing key takes the matched row's mark")
        << u"[Diablo2]\n<ABCD>=0\n"_s << u"abcd"_s << u"[Diablo2]\n<ABCD>=0\n<abcd>=0\n"_s;
    QTest::newRow("blank lines are skipped")
        << QString() << u"\nKEY1\n\n   \nKEY2\n"_s << u"[Diablo2]\n<KEY1>=1\n<KEY2>=1\n"_s;
    QTest::newRow("same key twice gives one entry")
        << QString() << u"KEY1\nKEY1"_s << u"[Diablo2]\n<KEY1>=1\n"_s;
    QTest::newRow("lines are stored as typed")
        << QString() << u" KEY1"_s << u"[Diablo2]\n< KEY1>=1\n"_s;
}

void TestConsole::savingKeys()
{
    QFETCH(QString, before);
    QFETCH(QString, memo);
    QFETCH(QString, after);

    if (!before.isNull())
        writeList(before);
    openWindow();
    ui().Memo->setPlainText(memo);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QCOMPARE(listText(), withStoredTexts(StoreKey, after));
    QCOMPARE(ui().Memo->toPlainText(), QString());
    const qsizetype entries = after.count(u'=');
    QCOMPARE(ui().EasyListview->topLevelItemCount(), entries);
}

void TestConsole::savingWithoutAGameAsksForOne()
{
    writeList(u"[Diablo2]\n<AAAA>=1\n"_s);
    openWindow();
    ui().Panel_Game->clear();
    ui().Memo->setPlainText(u"BBBB"_s);
    StderrCapture log;
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QTest::mouseClick(ui().Button_SetID, Qt::LeftButton);
    QCOMPARE(log.lines().filter(u"Message : Please select the game."_s).size(), 2);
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
    StderrCapture log;
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QCOMPARE(log.lines().filter(u"TavroCdkey : Message : Cannot write "_s + path).size(), 1);
    QCOMPARE(listText(), before);
}

void TestConsole::addingAnAccount()
{
    writeList(u"[Steam]\n<cafe01>_5=<old>\n"_s);
    StderrCapture log;
    openWindow();
    chooseAccountGame(u"Steam"_s);
    ui().Edit_ID->setText(u"cafe01"_s);
    ui().Edit_Pass->setText(u"pa55"_s);
    QTest::mouseClick(ui().Button_SetID, Qt::LeftButton);

    const QRegularExpression added(u"^\\[Steam\\]\n%1_5=%2\n%1_([0-9]+)=%3\n$"_s.arg(
        withStoredTexts(StoreKey, u"<cafe01>"_s), withStoredTexts(StoreKey, u"<old>"_s),
        withStoredTexts(StoreKey, u"<pa55>"_s)));
    const QRegularExpressionMatch match = added.match(listText());
    QVERIFY2(match.hasMatch(), qPrintable(listText()));
    QVERIFY(!match.captured(1).startsWith(u'0') || match.captured(1) == u"0");
    QTreeWidget *view = ui().EasyListview_ID;
    QCOMPARE(view->topLevelItemCount(), 2);
    QCOMPARE(view->topLevelItem(1)->text(2), u"p*5*"_s);
    QCOMPARE(view->topLevelItem(1)->text(4), match.captured(1));
    QCOMPARE(ui().Edit_ID->text(), u"cafe01"_s);
    QVERIFY(log.lines().contains(u"TavroCdkey : Button_SetIDClick : Steam, cafe01"_s));
    QVERIFY(log.lines().filter(u"pa55"_s).isEmpty());
}

void TestConsole::refusedAccountTextIsShownNotWritten()
{
    writeList(u"[Steam]\n<cafe01>_5=<old>\n"_s);
    openWindow();
    chooseAccountGame(u"Steam"_s);
    const QString before = listText();
    ui().Edit_ID->setText(u"카페"_s);
    ui().Edit_Pass->setText(u"pw"_s);
    StderrCapture log;
    QTest::mouseClick(ui().Button_SetID, Qt::LeftButton);
    QCOMPARE(listText(), before);
    QCOMPARE(log.lines().filter(u"TavroCdkey : Message : "_s).size(), 1);
    QVERIFY(log.lines().filter(u"ProcessExcept"_s).isEmpty());
}

void TestConsole::deletingRows_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("after");

    const QString keyHolders = u"[UseCdkey]\n<BBBB>=10.0.0.2\n"_s;
    QTest::newRow("keys: held key goes, its holder record stays")
        << QString() << u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n<CCCC>=0\n"_s + keyHolders
        << QList<int>{1, 2} << u"[Diablo2]\n<AAAA>=1\n"_s + keyHolders;
    QTest::newRow("keys: nothing selected writes nothing")
        << QString() << u"[Diablo2]\n<AAAA>=1\n"_s << QList<int>{} << u"[Diablo2]\n<AAAA>=1\n"_s;
    QTest::newRow("accounts: entries and their holders' use times go")
        << u"Steam"_s
        << u"[Steam]\n<a1>_1=<p1>\n<a2>_2=<p2>\n<a3>=<p3>\n[UseSteam]\n<a1>_1=10.0.0.2\n"
           u"<a3>=10.0.0.3\n[ID_UseTime]\n10.0.0.2=2026-12-15 10:00:00\n"
           u"10.0.0.3=2026-12-15 11:00:00\n"_s
        << QList<int>{0, 2}
        << u"[Steam]\n<a2>_2=<p2>\n[UseSteam]\n<a1>_1=10.0.0.2\n<a3>=10.0.0.3\n"
           u"[ID_UseTime]\n"_s;
}

void TestConsole::deletingRows()
{
    QFETCH(QString, account);
    QFETCH(QString, before);
    QFETCH(QList<int>, rows);
    QFETCH(QString, after);

    writeList(before);
    QTreeWidget *view = openOnView(account);
    selectRows(view, rows);
    runPopup(u"N_Delete"_s);
    QCOMPARE(listText(), withStoredTexts(StoreKey, after));
    QCOMPARE(view->topLevelItemCount(), after.section(u'[', 1, 1).count(u'='));
}

void TestConsole::resettingTheFocusedRow_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("after");

    const QString keys = u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n"_s;
    QTest::newRow("key: its holder record goes")
        << QString() << keys + u"[UseCdkey]\n<AAAA>=10.0.0.1\n<BBBB>=10.0.0.2\n"_s << 1
        << keys + u"[UseCdkey]\n<AAAA>=10.0.0.1\n"_s;
    const QString accounts = u"[Steam]\n<a1>_1=<p1>\n<a2>=<p2>\n"_s;
    QTest::newRow("account without suffix: holder and use time go")
        << u"Steam"_s
        << accounts
               + u"[UseSteam]\n<a1>_1=10.0.0.2\n<a2>=10.0.0.3\n[ID_UseTime]\n"
                 u"10.0.0.2=2026-12-15 10:00:00\n10.0.0.3=2026-12-15 11:00:00\n"_s
        << 1
        << accounts
               + u"[UseSteam]\n<a1>_1=10.0.0.2\n[ID_UseTime]\n10.0.0.2=2026-12-15 10:00:00\n"_s;
}

void TestConsole::resettingTheFocusedRow()
{
    QFETCH(QString, account);
    QFETCH(QString, before);
    QFETCH(int, row);
    QFETCH(QString, after);

    writeList(before);
    QTreeWidget *view = openOnView(account);
    // Reset works on the focused row, whatever else is selected.
    selectRows(view, {1 - row, row});
    runPopup(u"N_Clear"_s);
    QCOMPARE(listText(), withStoredTexts(StoreKey, after));
    const int status = account.isEmpty() ? 2 : 3;
    QCOMPARE(view->topLevelItem(row)->text(status), QString());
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
    QTest::addColumn<bool>("saved");

    const QString head = u"[setup]\nstore_key=4660\ntimeout_hour=7\n"_s;
    QTest::newRow("all three") << false << true << u"0"_s
                               << head.section(u"timeout_hour"_s, 0, 0)
                                      + u"timeout_hour=0\nrandom_key=0\ncheck_use_timeout=1\n"_s
                               << true;
    QTest::newRow("empty hours keep the old value")
        << true << false << QString() << head + u"random_key=1\ncheck_use_timeout=0\n"_s << false;
    QTest::newRow("hours over 32 bits keep the old value")
        << true << true << u"2147483648"_s << head + u"random_key=1\ncheck_use_timeout=1\n"_s
        << false;
}

void TestConsole::settingsSave()
{
    QFETCH(bool, randomKey);
    QFETCH(bool, checkUseTimeout);
    QFETCH(QString, hours);
    QFETCH(QString, after);
    QFETCH(bool, saved);

    writeFile(m_dir->filePath(u"cdset.ini"_s), "[setup]\nstore_key=4660\ntimeout_hour=7\n");
    TfTavroCdkey &window = openWindow(false);
    Ui::TfSetup &setup = window.setupDialog().ui();
    setup.CheckBox_Random_Key->setChecked(randomKey);
    setup.CheckBox_delete_timeout_use->setChecked(checkUseTimeout);
    setup.Edit_TimeOut->setText(hours);
    StderrCapture log;
    QTest::mouseClick(setup.Button1, Qt::LeftButton);
    QCOMPARE(setupText(), after);
    QCOMPARE(log.lines().contains(u"TavroCdkey : Message : 저장 하였습니다"_s), saved);
    QCOMPARE(log.lines().filter(u"TavroCdkey : ProcessExcept : "_s).size(), saved ? 0 : 1);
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
    QCOMPARE(closed.size(), 1);
    QVERIFY(!window.isVisible());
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
    QCOMPARE(tray, QStringList({u"N_Show=Show"_s, u"N_Setup=설정"_s, u"Exit1=Exit"_s}));
    QStringList popup;
    for (const QAction *action : window.popupMenu().actions())
        popup.append(action->objectName() + u'=' + action->text());
    QCOMPARE(popup, QStringList({u"N_Delete=삭제"_s, u"N_Clear=초기화"_s}));
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
