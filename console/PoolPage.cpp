/*
 * Holds the behaviour common to the pool pages and leaves loading, deleting and resetting rows to
 * the derived page. A derived page calls setUpView once its form exists; this stores the view and
 * filter, builds the popup menu and connects the commands. Outcomes of the release command go out
 * through reported, while the tally is written straight into a label.
 */
#include "console/PoolPage.h"

#include "common/Log.h"
#include "console/GuardedConnect.h"
#include "console/ReportView.h"
#include "console/WarningColor.h"
#include "link/ConsoleStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>

using namespace Qt::StringLiterals;

PoolPage::PoolPage(ConsoleStore &store, const QString &folder, const QLabel &header,
                   QWidget *parent)
    : QWidget(parent)
    , m_store(&store)
    , m_folder(folder)
    , m_header(&header)
    , m_popup(new QMenu(this))
{}

// Has to run before focusFilter or the release command, since both use the view or filter pointer,
// which is null until now.
void PoolPage::setUpView(ReportView *view, QLineEdit *filter)
{
    m_view = view;
    m_filter = filter;
    connect(filter, &QLineEdit::textChanged, view, &ReportView::setFilterText);
    // WidgetShortcut limits Esc to the moments when the filter itself has the focus, so the key
    // keeps its usual meaning elsewhere.
    connect(new QShortcut(Qt::Key_Escape, filter, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, filter, &QLineEdit::clear);

    const auto addPopupItem = [this, view](const QString &name, const QString &caption,
                                           const QKeySequence &shortcut) {
        QAction *action = m_popup->addAction(caption);
        action->setObjectName(name);
        // The menu shows the keys, which work wherever the view has the focus.
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut's context is judged by the widgets the action belongs to, so it must be
        // added to the view and not just to the menu.
        view->addAction(action);
        return action;
    };
    // "삭제" and "초기화" are the captions operators know these commands by; never translated.
    QAction *deleteRows = addPopupItem(u"N_Delete"_s, u"삭제"_s, QKeySequence::Delete);
    QAction *resetRow = addPopupItem(u"N_Clear"_s, u"초기화"_s, QKeySequence(Qt::CTRL | Qt::Key_R));
    // Translated in the window's context, where the catalogue has always kept it.
    QAction *releasePc = addPopupItem(
        u"N_ReleasePc"_s,
        QCoreApplication::translate("TfTavroCdkey", "Release everything this PC holds"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    // A scroll area reports this position relative to its viewport, so mapping from the view
    // itself would shift the menu by the header's height.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &at) { m_popup->popup(view->viewport()->mapToGlobal(at)); });
    // The delete and reset handlers are virtual, so these connections reach the derived page's
    // overrides.
    connectCommand(deleteRows, &QAction::triggered, this, &PoolPage::deleteClicked);
    connectCommand(resetRow, &QAction::triggered, this, &PoolPage::resetClicked);
    connectCommand(releasePc, &QAction::triggered, this, &PoolPage::releasePcClick);
}

void PoolPage::focusFilter()
{
    m_filter->setFocus(Qt::ShortcutFocusReason);
    m_filter->selectAll();
}

void PoolPage::leave()
{
    // Only the section name is dropped here; the rows stay in the view.
    m_gameType.clear();
}

void PoolPage::refreshView()
{
    // While List.ini is absent the view keeps the rows it already shows.
    if (listFileExists())
        reloadRows();
}

bool PoolPage::listFileExists() const
{
    return QFileInfo::exists(QDir(m_folder).filePath(u"List.ini"_s));
}

bool PoolPage::gameNamed()
{
    if (!m_header->text().isEmpty())
        return true;
    ShowMessage(this, u"Please select the game."_s);
    return false;
}

void PoolPage::showTally(QLabel *label, const PoolTally &tally, bool canSwitchOff)
{
    // Optional parts are appended in turn: 3 free, 5 held and 1 unreadable in a pool without
    // switches, not dry, give "Free: 3    Held: 5    Unreadable: 1".
    QString text = canSwitchOff ? tr("Free: %1    Held: %2    Switched off: %3")
                                      .arg(tally.free)
                                      .arg(tally.held)
                                      .arg(tally.off)
                                : tr("Free: %1    Held: %2").arg(tally.free).arg(tally.held);
    if (tally.unreadable > 0)
        text += tr("    Unreadable: %1").arg(tally.unreadable);
    if (tally.dry())
        text += tr("    All in use");
    label->setText(text);
    // The empty style sheet removes the warning colour once the pool is no longer dry.
    label->setStyleSheet(tally.dry() ? warningStyleSheet() : QString());
}

void PoolPage::releasePcClick()
{
    // Goes by the focused row, not the selection, so one command releases one PC. No focused row
    // and a row without a holder both give an empty address and end below.
    const std::optional<int> row = m_view->currentPoolRow();
    const QString ip = row ? m_view->pool().entry(*row).holderIp : QString();
    if (ip.isEmpty()) {
        Q_EMIT reported(tr("No PC holds this row."));
        return;
    }
    // Both keys of a pair and the PC's accounts go in one change of the file.
    m_store->accounts().releaseEverythingOf(ip, UsageEvent::Reason::OperatorReleasedPc);
    DebugLog(u"releasePcClick : "_s + ip);
    Q_EMIT reported(tr("Everything %1 held was released.").arg(ip));
}
