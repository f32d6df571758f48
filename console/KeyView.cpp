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
    const QList<CdKeys::Row> rows = readRows();
    PoolTally tally;
    for (const CdKeys::Row &row : rows)
        tally.add(row.holderIp, row.enabled);
    // A hand-out or a release changes holders only: the rows stay, so only what differs is set
    // (a rebuild of a large pool would hold the request path up for seconds).
    if (!showsKeys(rows)) {
        QList<QStringList> cells;
        for (const CdKeys::Row &row : rows)
            cells.append({QString::number(cells.size() + 1), row.key, row.holderIp});
        showRows(cells);
    }
    for (int i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        const Qt::CheckState state = rows.at(i).enabled ? Qt::Checked : Qt::Unchecked;
        if (item->data(Num, Qt::CheckStateRole) != QVariant(int(state)))
            item->setCheckState(Num, state);
        if (item->text(Status) != rows.at(i).holderIp)
            item->setText(Status, rows.at(i).holderIp);
    }
    showTally(tally);
    m_complete = true;
}

bool KeyView::showsKeys(const QList<CdKeys::Row> &rows) const
{
    if (topLevelItemCount() != rows.size())
        return false;
    for (int i = 0; i < rows.size(); ++i) {
        if (topLevelItem(i)->text(Key) != rows.at(i).key)
            return false;
    }
    return true;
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
