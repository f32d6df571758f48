#pragma once

#include "console/ReportView.h"
#include "store/Accounts.h"

#include <functional>
#include <optional>

// The account view EasyListview_ID: the accounts of one service with their masked passwords and
// the IP of the client that holds each. The suffix of each entry name rides along, hidden.
class AccountView final : public ReportView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountView)

public:
    explicit AccountView(QWidget *parent = nullptr);

    // Empties the view and fills it with what `readRows` gives, passwords masked.
    void reload(const std::function<QList<Accounts::Row>()> &readRows);

    // Rows as the view holds them: the password is the masked one.
    QList<Accounts::Row> selectedAccounts() const;
    std::optional<Accounts::Row> focusedAccount() const;

private:
    static Accounts::Row rowOf(const QTreeWidgetItem *item);
};
