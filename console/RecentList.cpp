/*
 * Shows rows of text in a flat list inside a dialog; each call to setRows replaces the whole
 * content.
 */
#include "console/RecentList.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

RecentList::RecentList(const QString &title, const QStringList &headers, QWidget *parent)
    : QDialog(parent)
    , m_list(new QTreeWidget(this))
{
    setWindowTitle(title);
    m_list->setHeaderLabels(headers);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->header()->setStretchLastSection(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    resize(520, 360);
}

void RecentList::setRows(const QList<QStringList> &rows)
{
    m_list->clear();
    QList<QTreeWidgetItem *> items;
    for (const QStringList &row : rows)
        items.append(new QTreeWidgetItem(row));
    // The tree takes ownership of the items, and clear() deletes them on the next refresh.
    m_list->addTopLevelItems(items);
    // Stops before the last column, which stretches to fill the window.
    for (int column = 0; column + 1 < m_list->columnCount(); ++column)
        m_list->resizeColumnToContents(column);
}

void RecentList::showInFront()
{
    show();
    // show() alone would leave an already open window behind the others.
    raise();
    activateWindow();
}
