#pragma once

#include "console/ReportView.h"
#include "store/Accounts.h"

#include <optional>

// The account view EasyListview_ID: the accounts of one service with their masked passwords and
// the IP of the client that holds each.
class AccountView final : public ReportView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountView)

public:
    // An account as the commands need it: its entry in the section and its holder.
    struct Selected
    {
        QString entryName;
        QString id;
        QString holderIp;
    };

    explicit AccountView(QWidget *parent = nullptr);

    void showAccounts(Accounts &accounts, const QString &service);

    // Readable rows only, top to bottom.
    QList<Selected> selectedAccounts() const;
    std::optional<Selected> focusedAccount() const;

private:
    std::optional<Selected> selectedOf(int row) const;
};
