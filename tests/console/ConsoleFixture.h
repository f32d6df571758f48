#pragma once

#include "KeyListText.h"
#include "TestFiles.h"
#include "console/Notice.h"
#include "console/PoolPage.h"
#include "console/ReportView.h"
#include "link/ConsoleStore.h"

#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

using Qt::StringLiterals::operator""_s;

// Not the default key: the console has to take it from cdset.ini.
inline constexpr quint16 StoreKey = 4660;

inline const QString Diablo2Tab = u"디아블로 2(오리지널)"_s;
inline const QString Diablo2ExpTab = u"디아블로 2(확장팩)"_s;
inline const QString WarCraft3Tab = u"워크래프트 3(오리지널)"_s;
inline const QString WarCraft3ExpTab = u"워크래프트 3(확장팩)"_s;

// A temporary folder with the cdset.ini that names the store key, and the notices the console
// shows meanwhile, with the answer its questions get.
struct ConsoleFolder
{
    ConsoleFolder()
    {
        writeFile(dir.filePath(u"cdset.ini"_s), "[setup]\nstore_key=4660\n");
        SetNoticeHook([this](const Notice &notice) {
            notices.append(notice.text);
            return answer;
        });
    }
    ~ConsoleFolder() { SetNoticeHook({}); }
    Q_DISABLE_COPY_MOVE(ConsoleFolder)

    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    // Writes List.ini; "<text>" stands for the stored form of text.
    void writeList(const QString &text) const
    {
        writeFile(filePath(u"List.ini"_s), withStoredTexts(StoreKey, text).toUtf8());
    }
    QString listText() const { return QString::fromUtf8(readFile(filePath(u"List.ini"_s))); }

    QTemporaryDir dir;
    QStringList notices;
    bool answer = true;
};

// One page of the window alone, as the window builds it: on a store of its own in the folder,
// under a header that names the game a save goes to, showing a pool; with the outcomes the page
// reported, in order.
template<class Page>
struct PageUnderTest
{
    PageUnderTest(const ConsoleFolder &folder, const QString &caption, const QString &pool)
        : store(folder.path())
        , header(caption)
        , page(store, folder.path(), header)
    {
        QObject::connect(&page, &PoolPage::reported, &page,
                         [this](const QString &outcome) { messages.append(outcome); });
        page.show();
        page.showPool(pool);
    }
    Q_DISABLE_COPY_MOVE(PageUnderTest)

    // Chooses the item of the page's menu.
    void runPopup(const QString &actionName)
    {
        auto *action = page.popupMenu().template findChild<QAction *>(actionName);
        QVERIFY(action);
        action->trigger();
    }
    // The outcome of the page's last command.
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last(); }
    void activate()
    {
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
    }

    ConsoleStore store;
    QLabel header;
    Page page;
    QStringList messages;
};

// The rows as a view shows them, after sorting and filtering, and the operator's clicks on them.
namespace ViewRows {

inline int rowCount(const ReportView *view)
{
    return view->model()->rowCount();
}

inline QString cell(const ReportView *view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

inline Qt::CheckState checkState(const ReportView *view, int row)
{
    return view->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>();
}

inline void setCheckState(ReportView *view, int row, Qt::CheckState state)
{
    view->model()->setData(view->model()->index(row, 0), state, Qt::CheckStateRole);
}

inline void clickRow(ReportView *view, int row, Qt::KeyboardModifiers modifiers = {})
{
    // Right of the check box, so that the click selects without ticking.
    const QRect rect = view->visualRect(view->model()->index(row, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                      QPoint(view->columnViewportPosition(1) + 20, rect.center().y()));
}

inline void selectRows(ReportView *view, const QList<int> &rows)
{
    view->clearSelection();
    for (const int row : rows)
        clickRow(view, row, Qt::ControlModifier);
}

// Each widget of `chain` is the next to take the focus after the one before it.
inline void verifyTabOrder(const QList<QWidget *> &chain)
{
    for (qsizetype at = 0; at + 1 < chain.size(); ++at) {
        QWidget *next = chain.at(at)->nextInFocusChain();
        // Widgets that take no focus are passed over, and the tab strip's own buttons.
        while (next->focusPolicy() == Qt::NoFocus || chain.at(at)->isAncestorOf(next))
            next = next->nextInFocusChain();
        QCOMPARE(next, chain.at(at + 1));
    }
}

} // namespace ViewRows
