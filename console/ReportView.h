#pragma once

#include "console/PoolTableModel.h"

#include <QSortFilterProxyModel>
#include <QTreeView>

#include <optional>

// What the key view and the account view share: a report list over a PoolTableModel with whole-
// row extended selection, header clicks that sort ("Num" restores the section's order), a filter
// that finds an entry or a holder as the operator types, and the shared popup menu on a right
// click.
class ReportView : public QTreeView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportView)

public:
    PoolTableModel &pool() { return m_pool; }
    const PoolTableModel &pool() const { return m_pool; }
    // Shows only the rows whose key, ID or holder holds `text`, ignoring case.
    void setFilterText(const QString &text);

    // The pool rows selected, from the top of the view to its bottom.
    QList<int> selectedPoolRows() const;
    // The pool row of the focused row, if there is one.
    std::optional<int> currentPoolRow() const;
    // Makes the pool row the focused row, scrolled into view.
    void setCurrentPoolRow(int row);

protected:
    // Captions of the columns between "Num" and "Status", and every column's width in pixels.
    ReportView(const QStringList &textCaptions, const QList<int> &widths, QWidget *parent);

private:
    PoolTableModel m_pool;
    QSortFilterProxyModel m_shown;
};
