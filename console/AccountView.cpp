#include "console/AccountView.h"

#include "common/Log.h"

namespace {

enum Column { Num, Id, Pass, Status, Suffix };

} // namespace

AccountView::AccountView(QWidget *parent)
    : ReportView({{QStringLiteral("Num"), 50},
                  {QStringLiteral("ID"), 200},
                  {QStringLiteral("Pass"), 200},
                  {QStringLiteral("Status"), 200},
                  {QString(), 0}},
                 parent)
{
    setColumnHidden(Suffix, true);
}

void AccountView::reload(const std::function<QList<Accounts::Row>()> &readRows)
{
    clear();
    QList<QStringList> cells;
    PoolTally tally;
    for (const Accounts::Row &row : readRows()) {
        cells.append({QString::number(cells.size() + 1), row.id, maskPassword(row.password),
                      row.holderIp, row.suffix});
        tally.add(row.holderIp, true);
        DebugLog(row.id + u',');
    }
    showRows(cells);
    showTally(tally);
}

QList<Accounts::Row> AccountView::selectedAccounts() const
{
    QList<Accounts::Row> accounts;
    for (const QTreeWidgetItem *row : selectedRows())
        accounts.append(rowOf(row));
    return accounts;
}

std::optional<Accounts::Row> AccountView::focusedAccount() const
{
    if (!currentItem())
        return std::nullopt;
    return rowOf(currentItem());
}

Accounts::Row AccountView::rowOf(const QTreeWidgetItem *item)
{
    return {item->text(Id), item->text(Pass), item->text(Suffix), item->text(Status)};
}
