/*
 * Displays a pool model through a sorting and filtering proxy, so a row number on screen can
 * differ from the row in the pool. The selection and focus methods translate between the two, and
 * callers deal in pool rows only.
 */
#include "console/ReportView.h"

#include <QHeaderView>

#include <algorithm>

ReportView::ReportView(const QStringList &textCaptions, const QList<int> &widths, QWidget *parent)
    : QTreeView(parent)
    , m_pool(textCaptions)
{
    m_shown.setSourceModel(&m_pool);
    m_shown.setSortRole(PoolTableModel::SortRole);
    m_shown.setFilterRole(PoolTableModel::FilterRole);
    m_shown.setFilterCaseSensitivity(Qt::CaseInsensitive);
    setModel(&m_shown);
    for (int column = 0; column < widths.size(); ++column)
        setColumnWidth(column, widths.at(column));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Large pools stay fast only with rows of one height.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // No sort at first: the rows stand in the order of their entries.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the header's indicator, so the indicator has to be cleared
    // beforehand.
    setSortingEnabled(true);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ReportView::setFilterText(const QString &text)
{
    m_shown.setFilterFixedString(text);
}

QList<int> ReportView::selectedPoolRows() const
{
    QList<int> shownRows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        shownRows.append(index.row());
    // The selection model promises no order, so rows are sorted by screen position before mapping.
    // Shown rows 0 and 2 that map to pool rows 7 and 3 are returned as 7, 3.
    std::sort(shownRows.begin(), shownRows.end());
    QList<int> rows;
    for (int shown : std::as_const(shownRows))
        rows.append(m_shown.mapToSource(m_shown.index(shown, 0)).row());
    return rows;
}

std::optional<int> ReportView::currentPoolRow() const
{
    // With no current row the index is invalid and stays so through the mapping.
    const QModelIndex current = m_shown.mapToSource(currentIndex());
    if (!current.isValid())
        return std::nullopt;
    return current.row();
}

void ReportView::setCurrentPoolRow(int row)
{
    // A row hidden by the filter maps to an invalid index, so there is nothing to scroll to.
    const QModelIndex shown = m_shown.mapFromSource(m_pool.index(row, 0));
    setCurrentIndex(shown);
    scrollTo(shown);
}
