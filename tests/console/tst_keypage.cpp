/*
 * Drives the console's key page with simulated clicks, keystrokes and menu commands, then compares
 * what the operator sees (rows, counts, key box, messages) with the text of List.ini on disk. A
 * test that needs a list writes it to the temporary folder first and calls openPage after that, so
 * the page loads finished data. The ui, runPopup, lastMessage and activatePage helpers all go
 * through the page that openPage made. Expected file texts are written in readable form and passed
 * through withStoredTexts before they are compared with what the page wrote. Functions with a
 * _data partner run once for each row of that table, each time on a new folder.
 */
#include "ConsoleFixture.h"
#include "StderrCapture.h"
#include "console/GameTabs.h"
#include "console/KeyPage.h"
#include "console/KeyView.h"
#include "ui_KeyPage.h"

#include <QHeaderView>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ViewRows;

// The key page alone on the offscreen platform, on a store of files in a temporary folder: the key
// view with its filter and counts, the key box and the page's commands.
class TestKeyPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void keyViewShowsThePool();
    void unreadableEntryIsAMarkedRow();
    void clickedRowsFillTheMemo();
    void keyBoxKeepsItsPool();
    void headerClicksSort_data();
    void headerClicksSort();
    void filterFindsKeysAndHolders_data();
    void filterFindsKeysAndHolders();
    void tickingARowWritesItsFlag();
    void tabOrderFollowsTheLayout();

    void savingKeys_data();
    void savingKeys();
    void tabLeavesTheKeyBox();
    void refusedWriteIsShown();
    void deletingRows_data();
    void deletingRows();
    void resettingTheFocusedRow_data();
    void resettingTheFocusedRow();

private:
    // The page on the pool of the first tab, as the window shows it first.
    KeyPage &openPage();
    // This helper and the three below dereference m_open, which is null until openPage has run, so
    // a test has to open the page before it uses them.
    Ui::KeyPage &ui() { return m_open->page.ui(); }
    void runPopup(const QString &actionName) { m_open->runPopup(actionName); }
    QString lastMessage() const { return m_open->lastMessage(); }
    void activatePage() { m_open->activate(); }

    // Declared ahead of m_open because the page is built on *m_folder: members are destroyed in
    // reverse order, so the page goes before its folder.
    std::unique_ptr<ConsoleFolder> m_folder;
    std::unique_ptr<PageUnderTest<KeyPage>> m_open;
};

// Qt Test calls this before each test function and again for each data row, so no list, notice or
// prepared answer carries over from one case to the next.
void TestKeyPage::init()
{
    m_folder = std::make_unique<ConsoleFolder>();
}

void TestKeyPage::cleanup()
{
    // The page was opened on the folder, so it has to be gone before the folder is removed.
    m_open.reset();
    m_folder.reset();
}

KeyPage &TestKeyPage::openPage()
{
    // Diablo2Tab is the caption that messages and labels begin with or contain, while "Diablo2" is
    // the section name in List.ini, the kind of name showPool takes. The returned reference lasts
    // until cleanup or another openPage.
    m_open = std::make_unique<PageUnderTest<KeyPage>>(*m_folder, Diablo2Tab, u"Diablo2"_s);
    return m_open->page;
}

void TestKeyPage::keyViewShowsThePool()
{
    // One entry for each state: AAAA is ticked and free, BBBB is switched off, CCCC is ticked and
    // has a holder under [UseCdkey], and DDDD has a flag that is neither 0 nor 1. The page shows
    // that last one unticked and counts it as switched off, which gives Free 1, Held 1, Switched
    // off 2.
    m_folder->writeList(u"[Diablo2]\n<AAAA-1111>=1\n<BBBB-2222>=0\n<CCCC-3333>=1\n<DDDD-4444>=x\n"
                        u"[UseCdkey]\n<CCCC-3333>=192.168.0.21\n"_s);
    // Read before the page exists, so that a write made while opening it shows up in the
    // comparison.
    const QString before = m_folder->listText();
    openPage();
    // Showing the rows writes nothing back (DDDD-4444 would become "0").
    QCOMPARE(m_folder->listText(), before);
    ReportView *view = ui().EasyListview;
    QCOMPARE(view->model()->columnCount(), 3);
    const QStringList captions = {view->model()->headerData(0, Qt::Horizontal).toString(),
                                  view->model()->headerData(1, Qt::Horizontal).toString(),
                                  view->model()->headerData(2, Qt::Horizontal).toString()};
    QCOMPARE(captions, QStringList({u"Num"_s, u"CD Key"_s, u"Status"_s}));
    QCOMPARE(view->columnWidth(1), 300);
    QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Each row becomes "number key status ticked", with the tick as 1 or 0. An empty status leaves
    // two blanks in a row, as in "1 AAAA-1111  1". The three cells go in with one arg call, so a
    // percent sign in a cell would not be taken for a place marker.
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

void TestKeyPage::unreadableEntryIsAMarkedRow()
{
    m_folder->writeList(u"[Diablo2]\n<AAAA>=1\nnot-hex=1\n[Diablo2_Exp]\n<EEEE>=1\n"_s);
    // Has to be in place before openPage, since the entry is read while the page opens and a
    // logged exception would otherwise be missed.
    StderrCapture log;
    KeyPage &page = openPage();
    QVERIFY(log.lines().filter(u"ProcessExcept"_s).isEmpty());
    ReportView *view = ui().EasyListview;
    QCOMPARE(rowCount(view), 2);
    QCOMPARE(cell(view, 1, 1), u"Unreadable entry, line 3"_s);
    QVERIFY(view->model()->index(1, 1).data(Qt::BackgroundRole).isValid());
    // The fourth count appears only here; in keyViewShowsThePool, where every entry can be read,
    // the label ends after "Switched off". The entry's =1 does not make it count as free.
    QCOMPARE(ui().Label_CdkeyStatus->text(),
             u"Free: 1    Held: 0    Switched off: 0    Unreadable: 1"_s);
    // Selecting it copies no key, and the view goes on with the next tab.
    selectRows(view, {0, 1});
    QCOMPARE(ui().Memo->toPlainText(), u"AAAA"_s);
    page.showPool(u"Diablo2_Exp"_s);
    QCOMPARE(page.gameType(), u"Diablo2_Exp"_s);
    QCOMPARE(rowCount(view), 1);
}

// Follows the key box through plain, Ctrl and Shift clicks. The box lists the selected keys in row
// order, not click order: row 2 and then Ctrl with row 0 gives AAAA before CCCC.
void TestKeyPage::clickedRowsFillTheMemo()
{
    m_folder->writeList(u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n<CCCC>=1\n"_s);
    openPage();
    ReportView *view = ui().EasyListview;
    clickRow(view, 2);
    QCOMPARE(ui().Memo->toPlainText(), u"CCCC"_s);
    clickRow(view, 0, Qt::ControlModifier);
    QCOMPARE(ui().Memo->toPlainText(), u"AAAA\nCCCC"_s);
    clickRow(view, 1);
    QCOMPARE(ui().Memo->toPlainText(), u"BBBB"_s);
    // Shift extends the selection from the last plain click, row 1, to row 2.
    clickRow(view, 2, Qt::ShiftModifier);
    QCOMPARE(ui().Memo->toPlainText(), u"BBBB\nCCCC"_s);
    // What the operator typed is never replaced by a click.
    ui().Memo->setPlainText(u"typed"_s);
    clickRow(view, 0);
    QCOMPARE(ui().Memo->toPlainText(), u"typed"_s);
    // Emptying the box ends its hold on the typed text, and the next click fills it again.
    ui().Memo->clear();
    clickRow(view, 0);
    QCOMPARE(ui().Memo->toPlainText(), u"AAAA"_s);
}

// Text in the key box belongs to the pool that was shown when it was typed, not to the tab in
// front when it is saved. Without that rule, changing tabs before saving would put keys into the
// wrong section.
void TestKeyPage::keyBoxKeepsItsPool()
{
    m_folder->writeList(u"[Diablo2]\n<AAAA>=1\n[WarCraft3]\n<WWWW>=1\n"_s);
    KeyPage &page = openPage();
    QCOMPARE(ui().Label_MemoPool->text(), u"Saves into: %1"_s.arg(Diablo2Tab));
    ui().Memo->setPlainText(u"D2-TYPED"_s);
    page.showPool(u"WarCraft3"_s);
    // The box keeps its text and says where it goes; a click on the tab's rows leaves it.
    QCOMPARE(ui().Memo->toPlainText(), u"D2-TYPED"_s);
    // Only the start is compared, because the label goes on after these words.
    QVERIFY(ui().Label_MemoPool->text().startsWith(
        u"Saves into: %1 (not the tab shown"_s.arg(Diablo2Tab)));
    clickRow(ui().EasyListview, 0);
    QCOMPARE(ui().Memo->toPlainText(), u"D2-TYPED"_s);
    // Saves with the WarCraft3 tab in front. The new key still lands in [Diablo2], and the message
    // names that pool too.
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QCOMPARE(
        m_folder->listText(),
        withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=1\n<D2-TYPED>=1\n[WarCraft3]\n<WWWW>=1\n"_s));
    QCOMPARE(lastMessage(), Diablo2Tab + u": 1 keys added, 0 already listed."_s);
    // Empty again, the box belongs to the tab shown.
    QCOMPARE(ui().Label_MemoPool->text(), u"Saves into: %1"_s.arg(WarCraft3Tab));
    // The save emptied the box, so this text is bound to WarCraft3, the tab now shown.
    ui().Memo->setPlainText(u"W3-TYPED"_s);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QVERIFY(m_folder->listText().contains(withStoredTexts(StoreKey, u"<WWWW>=1\n<W3-TYPED>=1"_s)));
}

void TestKeyPage::headerClicksSort_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending"); // keys, top to bottom

    QTest::newRow("key") << 1 << QStringList{u"AAAA"_s, u"BBBB"_s, u"CCCC"_s};
    // Addresses as numbers: 10.0.0.9 before 10.0.0.10; free keys first.
    QTest::newRow("status") << 2 << QStringList{u"CCCC"_s, u"BBBB"_s, u"AAAA"_s};
    // The section lists BBBB, AAAA, CCCC, so sorting by number gives back the order of the file
    // and not that of the alphabet.
    QTest::newRow("num is the section's order")
        << 0 << QStringList{u"BBBB"_s, u"AAAA"_s, u"CCCC"_s};
}

// The first click on a caption has to sort ascending and the second descending, for the Num column
// as well.
void TestKeyPage::headerClicksSort()
{
    QFETCH(int, column);
    QFETCH(QStringList, ascending);

    m_folder->writeList(u"[Diablo2]\n<BBBB>=1\n<AAAA>=1\n<CCCC>=1\n"
                        u"[UseCdkey]\n<AAAA>=10.0.0.10\n<BBBB>=10.0.0.9\n"_s);
    openPage();
    ReportView *view = ui().EasyListview;
    QHeaderView *header = view->header();
    // A point 20 pixels inside the section and halfway down, clear of the section's edge, where a
    // press would start a resize instead of a sort.
    const QPoint caption(header->sectionViewportPosition(column) + 20, header->height() / 2);
    const auto keys = [view] {
        QStringList shown;
        for (int row = 0; row < rowCount(view); ++row)
            shown.append(cell(view, row, 1));
        return shown;
    };
    // A header view is a scroll area, so its mouse events arrive at the viewport and not at the
    // header widget.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);
    QCOMPARE(header->sortIndicatorSection(), column);
    QCOMPARE(keys(), ascending);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Works as the expected descending order because the three values in each sorted column
    // differ; with equal values the order among them would be open.
    std::reverse(ascending.begin(), ascending.end());
    QCOMPARE(keys(), ascending);
}

void TestKeyPage::filterFindsKeysAndHolders_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("nothing typed")
        << QString() << QStringList{u"AAAA-1"_s, u"BBBB-2"_s, u"CCCC-3"_s};
    QTest::newRow("part of a key, any case") << u"bbb"_s << QStringList{u"BBBB-2"_s};
    // CCCC-3 is found by its holder under [UseCdkey], though the address is no part of the key.
    QTest::newRow("holder address") << u"10.0.0.7"_s << QStringList{u"CCCC-3"_s};
    QTest::newRow("row numbers are not searched") << u"2"_s << QStringList{u"BBBB-2"_s};
    QTest::newRow("no match") << u"zzz"_s << QStringList{};
}

void TestKeyPage::filterFindsKeysAndHolders()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);

    m_folder->writeList(
        u"[Diablo2]\n<AAAA-1>=1\n<BBBB-2>=1\n<CCCC-3>=1\n[UseCdkey]\n<CCCC-3>=10.0.0.7\n"_s);
    openPage();
    // Sends one key press for each character, so the filter is applied as it would be while
    // typing. An empty text sends nothing and leaves all three rows.
    QTest::keyClicks(ui().Edit_KeyFilter, filter);
    QStringList keys;
    for (int row = 0; row < rowCount(ui().EasyListview); ++row)
        keys.append(cell(ui().EasyListview, row, 1));
    QCOMPARE(keys, shown);
}

void TestKeyPage::tickingARowWritesItsFlag()
{
    m_folder->writeList(u"[Diablo2]\n<AAAA>=1\n<BBBB>=0\n"_s);
    openPage();
    ReportView *view = ui().EasyListview;
    // Ticking saves at once, without the save button: the file is compared straight after the
    // change.
    setCheckState(view, 0, Qt::Unchecked);
    QCOMPARE(m_folder->listText(), withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=0\n<BBBB>=0\n"_s));
    QCOMPARE(ui().Label_CdkeyStatus->text(), u"Free: 0    Held: 0    Switched off: 2"_s);
    setCheckState(view, 1, Qt::Checked);
    QCOMPARE(m_folder->listText(), withStoredTexts(StoreKey, u"[Diablo2]\n<AAAA>=0\n<BBBB>=1\n"_s));
    // The second write must not bring back the old state of the first row, which was unticked a
    // moment ago.
    QCOMPARE(checkState(view, 0), Qt::Unchecked);
    QCOMPARE(ui().Label_CdkeyStatus->text(), u"Free: 1    Held: 0    Switched off: 1"_s);
    QCOMPARE(lastMessage(), Diablo2Tab + u": a key was switched on."_s);
}

// A null "before" means that the test writes no list of its own. "memoAfter" is what has to stay
// in the box: the refused lines, or nothing when every line was taken.
void TestKeyPage::savingKeys_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("memoAfter");
    QTest::addColumn<QString>("outcome"); // in the status bar, or as a warning when refused

    QTest::newRow("new key goes in ticked")
        << u"[Diablo2]\n<AAAA>=1\n"_s << u"NEW-KEY"_s << u"[Diablo2]\n<AAAA>=1\n<NEW-KEY>=1\n"_s
        << QString() << u"1 keys added, 0 already listed."_s;
    // Saving a key that is already listed leaves its flag alone, so pasting an old list does not
    // switch keys back on.
    QTest::newRow("unticked key stays unticked")
        << u"[Diablo2]\n<AAAA>=0\n"_s << u"AAAA"_s << u"[Diablo2]\n<AAAA>=0\n"_s << QString()
        << u"0 keys added, 1 already listed."_s;
    // Spelling decides whether a key is new, so abcd gets an entry of its own beside ABCD. Its
    // flag comes from the entry that matches when case is ignored, here 0, so a switched-off key
    // does not return ticked in another spelling.
    QTest::newRow("case-differing key takes the matched row's mark")
        << u"[Diablo2]\n<ABCD>=0\n"_s << u"abcd"_s << u"[Diablo2]\n<ABCD>=0\n<abcd>=0\n"_s
        << QString() << u"1 keys added, 0 already listed."_s;
    QTest::newRow("blank lines are skipped")
        << QString() << u"\nKEY1\n\n   \nKEY2\n"_s << u"[Diablo2]\n<KEY1>=1\n<KEY2>=1\n"_s
        << QString() << u"2 keys added, 0 already listed."_s;
    // The repeated line counts neither as added nor as already listed.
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
    // Here the message gives only the line number and does not quote the text.
    QTest::newRow("a control character refuses the line")
        << QString() << u"KEY1\u0007\nKEY2"_s << u"[Diablo2]\n<KEY2>=1\n"_s << u"KEY1\u0007"_s
        << u"1 keys added, 0 already listed. 1 lines refused: line 1 holds a control character."_s;
    QTest::newRow("refused line stays in the box, the others are saved")
        << u"[Diablo2]\n<AAAA>=1\n"_s << u"AAAA\n키-2\nCCCC"_s
        << u"[Diablo2]\n<AAAA>=1\n<CCCC>=1\n"_s << u"키-2"_s
        << u"1 keys added, 1 already listed. 1 lines refused: line 2: \"키\" cannot be stored."_s;
}

void TestKeyPage::savingKeys()
{
    QFETCH(QString, before);
    QFETCH(QString, memo);
    QFETCH(QString, after);
    QFETCH(QString, memoAfter);
    QFETCH(QString, outcome);

    // isNull and not isEmpty: a default-constructed QString is null, while an empty literal would
    // not be.
    if (!before.isNull())
        m_folder->writeList(before);
    openPage();
    ui().Memo->setPlainText(memo);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QCOMPARE(m_folder->listText(), withStoredTexts(StoreKey, after));
    QCOMPARE(ui().Memo->toPlainText(), memoAfter);
    // Every expected text holds only the [Diablo2] section and no key contains an equals sign, so
    // each one stands for one row.
    const qsizetype entries = after.count(u'=');
    QCOMPARE(rowCount(ui().EasyListview), entries);
    // Every outcome is in the message area, a refusal in a message box as well.
    QCOMPARE(lastMessage(), Diablo2Tab + u": "_s + outcome);
    // Text left in the box means that at least one line was refused, and only then is a message
    // box expected.
    if (memoAfter.isEmpty())
        QVERIFY(m_folder->notices.isEmpty());
    else
        QCOMPARE(m_folder->notices, QStringList{Diablo2Tab + u": "_s + outcome});
}

// Tab and Backtab must move the focus and not type into the box. A tab typed there would become
// part of the text, and savingKeys shows that a tab inside a key gets its line refused.
void TestKeyPage::tabLeavesTheKeyBox()
{
    openPage();
    ui().Memo->setPlainText(u"KEY1"_s);
    QTest::keyClick(ui().Memo, Qt::Key_Tab);
    QTest::keyClick(ui().Memo, Qt::Key_Backtab);
    QCOMPARE(ui().Memo->toPlainText(), u"KEY1"_s);
}

void TestKeyPage::refusedWriteIsShown()
{
    m_folder->writeList(u"[Diablo2]\n<AAAA>=1\n"_s);
    const QString path = m_folder->filePath(u"List.ini"_s);
    // Leaves the owner with read access only, so the page can load the list but the save that
    // follows fails.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    openPage();
    const QString before = m_folder->listText();
    ui().Memo->setPlainText(u"BBBB"_s);
    QTest::mouseClick(ui().Button_EditAndSave, Qt::LeftButton);
    QCOMPARE(m_folder->notices.size(), 1);
    // The message has to name the file. Only its beginning is compared, and the full text is
    // printed when the check fails.
    QVERIFY2(m_folder->notices.constFirst().startsWith(u"The change was not saved: Cannot write "_s
                                                       + path),
             qPrintable(m_folder->notices.constFirst()));
    QCOMPARE(m_folder->listText(), before);
    // Nothing typed is lost.
    QCOMPARE(ui().Memo->toPlainText(), u"BBBB"_s);
}

void TestKeyPage::deletingRows_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("byDeleteKey");
    QTest::addColumn<QString>("after");

    const QString keys = u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n<CCCC>=0\n"_s;
    const QString keyHolders = u"[UseCdkey]\n<BBBB>=10.0.0.2\n"_s;
    // Rows 1 and 2 are BBBB and CCCC. BBBB is held, yet its line under [UseCdkey] stays: deleting
    // a key does not release it, which is what the reset command does.
    QTest::newRow("held key goes, its holder record stays")
        << keys + keyHolders << QList<int>{1, 2} << true << false
        << u"[Diablo2]\n<AAAA>=1\n"_s + keyHolders;
    QTest::newRow("the Delete key deletes too") << keys + keyHolders << QList<int>{1, 2} << true
                                                << true << u"[Diablo2]\n<AAAA>=1\n"_s + keyHolders;
    QTest::newRow("not confirmed, nothing goes")
        << keys + keyHolders << QList<int>{1, 2} << false << true << keys + keyHolders;
    // The answer is set to yes, so the unchanged file and the missing notice show that no question
    // was asked at all.
    QTest::newRow("nothing selected writes nothing") << u"[Diablo2]\n<AAAA>=1\n"_s << QList<int>{}
                                                     << true << false << u"[Diablo2]\n<AAAA>=1\n"_s;
}

void TestKeyPage::deletingRows()
{
    QFETCH(QString, before);
    QFETCH(QList<int>, rows);
    QFETCH(bool, confirmed);
    QFETCH(bool, byDeleteKey);
    QFETCH(QString, after);

    m_folder->writeList(before);
    openPage();
    ReportView *view = ui().EasyListview;
    selectRows(view, rows);
    // Set before the command runs, since the question comes up and is answered while the command
    // is being carried out.
    m_folder->answer = confirmed;
    if (byDeleteKey) {
        // The list has the focus in an active window when an operator presses Delete, and the same
        // state is set up here before the key is sent.
        activatePage();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Delete);
    } else {
        runPopup(u"N_Delete"_s);
    }
    QCOMPARE(m_folder->listText(), withStoredTexts(StoreKey, after));
    // Counts entries in the first section only: section takes the text between the first and
    // second bracket, so the equals signs under [UseCdkey] are left out.
    QCOMPARE(rowCount(view), after.section(u'[', 1, 1).count(u'='));
    // The question is recorded whether it is answered yes or no. Two selected rows give "Delete
    // the 2 selected keys?".
    QCOMPARE(m_folder->notices,
             rows.isEmpty() ? QStringList()
                            : QStringList{u"Delete the %1 selected keys?"_s.arg(rows.size())});
    // The status line speaks only when keys were really deleted; refusing the question leaves it
    // empty.
    QCOMPARE(lastMessage(), rows.isEmpty() || !confirmed
                                ? QString()
                                : u"%1: %2 keys deleted."_s.arg(Diablo2Tab).arg(rows.size()));
}

void TestKeyPage::resettingTheFocusedRow_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("after");

    const QString keys = u"[Diablo2]\n<AAAA>=1\n<BBBB>=1\n"_s;
    // Row 1 is BBBB. Its line under [UseCdkey] goes, while its own entry and AAAA's holder stay.
    QTest::newRow("its holder record goes")
        << keys + u"[UseCdkey]\n<AAAA>=10.0.0.1\n<BBBB>=10.0.0.2\n"_s << 1
        << keys + u"[UseCdkey]\n<AAAA>=10.0.0.1\n"_s;
    QTest::newRow("of a pair: the pair goes")
        << keys
               + u"[Diablo2_Exp]\n<EEEE>=1\n[UseCdkey]\n<AAAA>=10.0.0.1\n<BBBB>=10.0.0.2\n"
                 u"<EEEE>=10.0.0.2\n"_s
        << 1 << keys + u"[Diablo2_Exp]\n<EEEE>=1\n[UseCdkey]\n<AAAA>=10.0.0.1\n"_s;
}

void TestKeyPage::resettingTheFocusedRow()
{
    QFETCH(QString, before);
    QFETCH(int, row);
    QFETCH(QString, after);

    m_folder->writeList(before);
    openPage();
    ReportView *view = ui().EasyListview;
    // Reset works on the focused row, whatever else is selected.
    selectRows(view, {1 - row, row});
    runPopup(u"N_Clear"_s);
    QCOMPARE(m_folder->listText(), withStoredTexts(StoreKey, after));
    // An empty status cell means that the view has dropped the holder without the page being
    // opened again.
    QCOMPARE(cell(view, row, 2), QString());
    QCOMPARE(lastMessage(), Diablo2Tab + u": the key is free again."_s);
}

void TestKeyPage::tabOrderFollowsTheLayout()
{
    openPage();
    // The chain runs on to the save button only because the key box gives up Tab, which
    // tabLeavesTheKeyBox checks by itself.
    verifyTabOrder({ui().ChromeTabs, ui().Edit_KeyFilter, ui().EasyListview, ui().Memo,
                    ui().Button_EditAndSave});
}

// The .moc file included after this line holds the meta-object code for the test class; a Q_OBJECT
// class declared in a .cpp file needs it there.
QTEST_MAIN(TestKeyPage)
#include "tst_keypage.moc"
