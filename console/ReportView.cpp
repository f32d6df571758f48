#include "console/ReportView.h"

#include <QHeaderView>
#include <QLabel>

ReportView::ReportView(const QList<std::pair<QString, int>> &columns, QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(int(columns.size()));
    QStringList captions;
    for (const auto &[caption, width] : columns)
        captions.append(caption);
    setHeaderLabels(captions);
    for (int column = 0; column < columns.size(); ++column) {
        setColumnWidth(column, columns.at(column).second);
        // The first click marks ascending, as the operator expects.
        headerItem()->setData(column, Qt::InitialSortOrderRole, int(Qt::AscendingOrder));
    }
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Sorting stays off: the rows keep the order of their entries; only the mark flips.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ReportView::showRows(const QList<QStringList> &rows)
{
    clear();
    QList<QTreeWidgetItem *> items;
    for (const QStringList &cells : rows)
        items.append(new QTreeWidgetItem(cells));
    addTopLevelItems(items);
}

void ReportView::showTally(const PoolTally &tally)
{
    if (m_statusLine)
        m_statusLine->setText(tr("Free: %1    Held: %2    Switched off: %3")
                                  .arg(tally.free)
                                  .arg(tally.held)
                                  .arg(tally.off));
}

QList<QTreeWidgetItem *> ReportView::selectedRows() const
{
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected())
            rows.append(topLevelItem(i));
    }
    return rows;
}
