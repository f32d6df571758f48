#include "console/KeyView.h"

namespace {

enum Column { Num, Key, Status };

} // namespace

KeyView::KeyView(QWidget *parent)
    : ReportView({{QStringLiteral("Num"), 50},
                  {QStringLiteral("CD Key"), 300},
                  {QStringLiteral("Status"), 200}},
                 parent)
{
    connect(this, &QTreeWidget::itemChanged, this, &KeyView::onItemChanged);
}

void KeyView::reload(const std::function<QList<CdKeys::Row>()> &readRows)
{
    m_complete = false;
    clear();
    const QList<CdKeys::Row> rows = readRows();
    QList<QStringList> cells;
    PoolTally tally;
    for (const CdKeys::Row &row : rows) {
        cells.append({QString::number(cells.size() + 1), row.key, row.holderIp});
        tally.add(row.holderIp, row.enabled);
    }
    showRows(cells);
    for (int i = 0; i < rows.size(); ++i)
        topLevelItem(i)->setCheckState(Num, rows.at(i).enabled ? Qt::Checked : Qt::Unchecked);
    showTally(tally);
    m_complete = true;
}

QStringList KeyView::selectedKeys() const
{
    QStringList keys;
    for (const QTreeWidgetItem *row : selectedRows())
        keys.append(row->text(Key));
    return keys;
}

std::optional<QString> KeyView::focusedKey() const
{
    if (!currentItem())
        return std::nullopt;
    return currentItem()->text(Key);
}

std::optional<bool> KeyView::enabledOf(const QString &key) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = topLevelItem(i);
        if (row->text(Key).compare(key, Qt::CaseInsensitive) == 0)
            return row->checkState(Num) == Qt::Checked;
    }
    return std::nullopt;
}

void KeyView::onItemChanged(QTreeWidgetItem *item, int column)
{
    if (m_complete && column == Num)
        Q_EMIT keyCheckChanged(item->text(Key), item->checkState(Num) == Qt::Checked);
}
