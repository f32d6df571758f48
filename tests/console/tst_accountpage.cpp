/*
 * Drives one account page through its widgets and compares the table, the form, List.ini, the
 * notices and the log with what each action should leave. A test writes List.ini first and then
 * calls openPage, which builds a page on its own store and shows the Steam pool. Notices are
 * answered by the folder's hook with its current answer, so no dialog waits for a person. The
 * outcomes the page reports are gathered in order, and lastMessage gives the newest.
 */
#include "ConsoleFixture.h"
#include "StderrCapture.h"
#include "console/AccountPage.h"
#include "console/AccountView.h"
#include "ui_AccountPage.h"

#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ViewRows;

// The account page alone on the offscreen platform, on a store of files in a temporary folder: the
// account view with its counts, the account form and the page's commands.
class TestAccountPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void accountViewMasksPasswords_data();
    void accountViewMasksPasswords();
    void clickedAccountFillsTheEdits();
    void tabOrderFollowsTheLayout();

    void addingAnAccount();
    void addingAListedIdAsksToReplaceItsPassword_data();
    void addingAListedIdAsksToReplaceItsPassword();
    void refusedAccountTextIsShownNotWritten_data();
    void refusedAccountTextIsShownNotWritten();
    void deletingRows();
    void resettingTheFocusedRow();

private:
    // The page on the accounts of Steam.
    AccountPage &openPage();
    // Valid once openPage has run, as m_open is empty before that; the same holds for the three
    // helpers below.
    Ui::AccountPage &ui() { return m_open->page.ui(); }
    void runPopup(const QString &actionName) { m_open->runPopup(actionName); }
    QString lastMessage() const { return m_open->lastMessage(); }
    void activatePage() { m_open->activate(); }

    // Declared before m_open so that it outlives the page, which works on files in this folder.
    std::unique_ptr<ConsoleFolder> m_folder;
    std::unique_ptr<PageUnderTest<AccountPage>> m_open;
};

void TestAccountPage::init()
{
    m_folder = std::make_unique<ConsoleFolder>();
}

void TestAccountPage::cleanup()
{
    // The page goes first: deleting the folder removes its files and takes away the notice hook.
    m_open.reset();
    m_folder.reset();
}

// Call it after writeList, so that the page finds the test's entries when it shows the pool; a
// second call replaces the page.
AccountPage &TestAccountPage::openPage()
{
    m_open = std::make_unique<PageUnderTest<AccountPage>>(*m_folder, u"Steam"_s, u"Steam"_s);
    return m_open->page;
}

void TestAccountPage::accountViewMasksPasswords_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("shown");

    // Neither a character nor the length of a password shows.
    QTest::newRow("six characters") << u"abcdef"_s << u"••••"_s;
    QTest::newRow("odd length") << u"abcde"_s << u"••••"_s;
    QTest::newRow("one character") << u"x"_s << u"••••"_s;
    QTest::newRow("long") << u"correct-horse-battery"_s << u"••••"_s;
}

void TestAccountPage::accountViewMasksPasswords()
{
    QFETCH(QString, password);
    QFETCH(QString, shown);

    // The password is filled in first, and writeList then turns both bracketed texts into their
    // stored form.
    m_folder->writeList(u"[Steam]\n<id>_1=<%1>\n"_s.arg(password));
    openPage();
    // Column 2 holds the password, between the ID in column 1 and the holder in column 3.
    QCOMPARE(cell(ui().EasyListview_ID, 0, 2), shown);
}

void TestAccountPage::clickedAccountFillsTheEdits()
{
    m_folder->writeList(u"[Steam]\n<cafe01>_1=<pw0001>\n<cafe02>_2=<secret>\n"_s);
    openPage();
    clickRow(ui().EasyListview_ID, 1);
    QCOMPARE(ui().Edit_ID->text(), u"cafe02"_s);
    // Never the masked password: saving it would store the mask.
    QCOMPARE(ui().Edit_Pass->text(), QString());
    // An ID that came from a click may be replaced by the next click: cafe02 gives way to cafe01.
    clickRow(ui().EasyListview_ID, 0);
    QCOMPARE(ui().Edit_ID->text(), u"cafe01"_s);
    // A typed ID or password is never replaced by a click.
    ui().Edit_Pass->setText(u"typed"_s);
    clickRow(ui().EasyListview_ID, 1);
    QCOMPARE(ui().Edit_ID->text(), u"cafe01"_s);
    QCOMPARE(ui().Edit_Pass->text(), u"typed"_s);
    // With the password empty again, the typed ID alone has to hold off the next click.
    ui().Edit_Pass->clear();
    ui().Edit_ID->setText(u"new-id"_s);
    clickRow(ui().EasyListview_ID, 1);
    QCOMPARE(ui().Edit_ID->text(), u"new-id"_s);
    ui().CheckBox_ShowPass->setChecked(true);
    QCOMPARE(ui().Edit_Pass->echoMode(), QLineEdit::Normal);
    ui().CheckBox_ShowPass->setChecked(false);
    QCOMPARE(ui().Edit_Pass->echoMode(), QLineEdit::Password);
}

void TestAccountPage::addingAnAccount()
{
    m_folder->writeList(u"[Steam]\n<cafe01>_5=<old>\n"_s);
    // Started before the page opens, so the check for the password covers loading and saving.
    StderrCapture log;
    openPage();
    ui().Edit_ID->setText(u"cafe02"_s);
    ui().Edit_Pass->setText(u"pa55"_s);
    QTest::mouseClick(ui().Button_SetID, Qt::LeftButton);

    // The suffix of a new account is chosen by the program, so the pattern takes any digits there;
    // the stored texts are hex and need no escaping.
    const QRegularExpression added(u"^\\[Steam\\]\n%1_5=%2\n%3_([0-9]+)=%4\n$"_s.arg(
        withStoredTexts(StoreKey, u"<cafe01>"_s), withStoredTexts(StoreKey, u"<old>"_s),
        withStoredTexts(StoreKey, u"<cafe02>"_s), withStoredTexts(StoreKey, u"<pa55>"_s)));
    const QRegularExpressionMatch match = added.match(m_folder->listText());
    QVERIFY2(match.hasMatch(), qPrintable(m_folder->listText()));
    // The suffix has no leading zero, unless it is 0 itself.
    QVERIFY(!match.captured(1).startsWith(u'0') || match.captured(1) == u"0");
    ReportView *view = ui().EasyListview_ID;
    QCOMPARE(rowCount(view), 2);
    QCOMPARE(cell(view, 1, 2), u"••••"_s);
    // The form is empty for the next account, and the outcome is shown.
    QCOMPARE(ui().Edit_ID->text(), QString());
    QCOMPARE(ui().Edit_Pass->text(), QString());
    QCOMPARE(lastMessage(), u"cafe02 was added to Steam."_s);
    QVERIFY(log.lines().contains(u"TavroCdkey : Button_SetIDClick : Steam, cafe02"_s));
    // The log line above names the ID, but the password must not appear in any line.
    QVERIFY(log.lines().filter(u"pa55"_s).isEmpty());
}

void TestAccountPage::addingAListedIdAsksToReplaceItsPassword_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("after");

    // The holder's line has the same ID and suffix 5 as the account, so it still belongs to it
    // after the password changes.
    const QString holder = u"[UseSteam]\n<cafe01>_5=10.0.0.2\n"_s;
    QTest::newRow("replaced, holder kept") << true << u"[Steam]\n<cafe01>_5=<new>\n"_s + holder;
    QTest::newRow("left as it was") << false << u"[Steam]\n<cafe01>_5=<old>\n"_s + holder;
}

void TestAccountPage::addingAListedIdAsksToReplaceItsPassword()
{
    QFETCH(bool, replace);
    QFETCH(QString, after);

    m_folder->writeList(u"[Steam]\n<cafe01>_5=<old>\n[UseSteam]\n<cafe01>_5=10.0.0.2\n"_s);
    openPage();
    // The click fills in the ID, so only the new password has to be typed.
    clickRow(ui().EasyListview_ID, 0);
    ui().Edit_Pass->setText(u"new"_s);
    // Set before the click, because the hook hands this answer back while the save is under way.
    m_folder->answer = replace;
    QTest::mouseClick(ui().Button_SetID, Qt::LeftButton);
    QCOMPARE(m_folder->notices,
             QStringList{u"cafe01 is already in Steam. Replace its password?"_s});
    QCOMPARE(m_folder->listText(), withStoredTexts(StoreKey, after));
    // Replacing edits the listed entry; a second row would mean the ID had been added twice.
    QCOMPARE(rowCount(ui().EasyListview_ID), 1);
}

void TestAccountPage::refusedAccountTextIsShownNotWritten_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("notice");

    // An ID is no secret, so its notice quotes the first refused character; the password row below
    // gets a position instead, 2 for the character after "p".
    QTest::newRow("ID") << u"카페"_s << u"pw"_s
                        << u"The ID holds a character that cannot be stored: \"카\"."_s;
    QTest::newRow("password, never shown")
        << u"cafe"_s << u"p비밀"_s
        << u"The password holds a character that cannot be stored, at position 2."_s;
    QTest::newRow("empty password") << u"cafe"_s << QString() << u"Enter an ID and a password."_s;
}

void TestAccountPage::refusedAccountTextIsShownNotWritten()
{
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, notice);

    m_folder->writeList(u"[Steam]\n<cafe01>_5=<old>\n"_s);
    openPage();
    // Taken from the file after opening, so that any difference later comes from the refused save.
    const QString before = m_folder->listText();
    ui().Edit_ID->setText(id);
    ui().Edit_Pass->setText(password);
    StderrCapture log;
    QTest::mouseClick(ui().Button_SetID, Qt::LeftButton);
    QCOMPARE(m_folder->listText(), before);
    QCOMPARE(m_folder->notices, QStringList{notice});
    QVERIFY(log.lines().filter(u"ProcessExcept"_s).isEmpty());
    // The page reports only what was saved.
    QCOMPARE(lastMessage().startsWith(u"Settings saved: "_s), notice == u"Saved."_s);
}

void TestAccountPage::deletingRows()
{
    // Entries and their holders' use times go.
    m_folder->writeList(
        u"[Steam]\n<a1>_1=<p1>\n<a2>_2=<p2>\n<a3>=<p3>\n[UseSteam]\n<a1>_1=10.0.0.2\n"
        u"<a3>=10.0.0.3\n[ID_UseTime]\n10.0.0.2=2026-12-15 10:00:00\n"
        u"10.0.0.3=2026-12-15 11:00:00\n"_s);
    openPage();
    ReportView *view = ui().EasyListview_ID;
    // Rows 0 and 2 are a1 and a3, one with a suffix and one without, so both forms of entry are
    // deleted.
    selectRows(view, {0, 2});
    runPopup(u"N_Delete"_s);
    const QString after = u"[Steam]\n<a2>_2=<p2>\n[UseSteam]\n<a1>_1=10.0.0.2\n<a3>=10.0.0.3\n"
                          u"[ID_UseTime]\n"_s;
    QCOMPARE(m_folder->listText(), withStoredTexts(StoreKey, after));
    QCOMPARE(rowCount(view), 1);
    // One question covers the whole selection.
    QCOMPARE(m_folder->notices, QStringList{u"Delete the 2 selected accounts?"_s});
    QCOMPARE(lastMessage(), u"Steam: 2 accounts deleted."_s);
}

void TestAccountPage::resettingTheFocusedRow()
{
    // An account without suffix: its holder and use time go.
    const QString accounts = u"[Steam]\n<a1>_1=<p1>\n<a2>=<p2>\n"_s;
    m_folder->writeList(accounts
                        + u"[UseSteam]\n<a1>_1=10.0.0.2\n<a2>=10.0.0.3\n[ID_UseTime]\n"
                          u"10.0.0.2=2026-12-15 10:00:00\n10.0.0.3=2026-12-15 11:00:00\n"_s);
    openPage();
    ReportView *view = ui().EasyListview_ID;
    // Reset works on the focused row, whatever else is selected.
    selectRows(view, {0, 1});
    // selectRows clicked row 1 last, so a2 has the focus; a1 is selected too but keeps its holder
    // and use time.
    runPopup(u"N_Clear"_s);
    QCOMPARE(m_folder->listText(),
             withStoredTexts(StoreKey, accounts
                                           + u"[UseSteam]\n<a1>_1=10.0.0.2\n[ID_UseTime]\n"
                                             u"10.0.0.2=2026-12-15 10:00:00\n"_s));
    // The holder's cell is already empty when the command returns.
    QCOMPARE(cell(view, 1, 3), QString());
    QCOMPARE(lastMessage(), u"Steam: a2 is free again."_s);
}

void TestAccountPage::tabOrderFollowsTheLayout()
{
    openPage();
    // The list names each widget in the order Tab should reach it; neighbours are compared, and
    // the way from the last back to the first is not.
    verifyTabOrder({ui().Edit_IDFilter, ui().EasyListview_ID, ui().Edit_ID, ui().Edit_Pass,
                    ui().CheckBox_ShowPass, ui().Button_SetID});
}

QTEST_MAIN(TestAccountPage)
#include "tst_accountpage.moc"
