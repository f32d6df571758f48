#include "console/AccountView.h"

#include "common/Log.h"

using namespace Qt::StringLiterals;

namespace {

// Nothing of a password shows: anyone at the counter can read the screen. The form has "보기".
const QString HiddenPassword = u"\u2022\u2022\u2022\u2022"_s;

} // namespace

AccountView::AccountView(QWidget *parent)
    : ReportView({u"ID"_s, u"Pass"_s}, {50, 200, 200, 200}, parent)
{}

void AccountView::showAccounts(Accounts &accounts, const QString &service)
{
    QList<PoolTableModel::Entry> entries;
    for (const Accounts::Row &row : accounts.rows(service)) {
        const bool readable = row.unreadableLine == 0;
        entries.append({readable ? accounts.entryName(row.id, row.suffix)
                                 : PoolTableModel::unreadableIdentity(row.unreadableLine),
                        {row.id, HiddenPassword},
                        std::nullopt,
                        row.holderIp,
                        row.unreadableLine});
        // The password is never logged; a line a row, for as large as the pool is: a step.
        if (isDebugLevel())
            DebugLog(row.id + u',');
    }
    pool().setEntries(entries);
}

QList<AccountView::Selected> AccountView::selectedAccounts() const
{
    QList<Selected> accounts;
    for (int row : selectedPoolRows()) {
        if (const auto account = selectedOf(row))
            accounts.append(*account);
    }
    return accounts;
}

std::optional<AccountView::Selected> AccountView::focusedAccount() const
{
    const std::optional<int> row = currentPoolRow();
    return row ? selectedOf(*row) : std::nullopt;
}

std::optional<AccountView::Selected> AccountView::selectedOf(int row) const
{
    const PoolTableModel::Entry &entry = pool().entry(row);
    if (entry.unreadableLine > 0)
        return std::nullopt;
    return Selected{entry.identity, entry.texts.constFirst(), entry.holderIp};
}
