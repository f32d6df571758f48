#pragma once

#include "console/PoolPage.h"

#include <memory>

namespace Ui {
class AccountPage;
}

// The account page Page_AutoLogin: the account view of one account pool with its filter and
// counts, and the form that adds an account or replaces its password. Its commands save the form,
// delete the selected accounts, free the focused one and release the PC of a row.
class AccountPage final : public PoolPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountPage)

public:
    AccountPage(ConsoleStore &store, const QString &folder, const QLabel &header,
                QWidget *parent = nullptr);
    ~AccountPage() override;

    // The form's controls keep the object names the glossary in CONTRIBUTING.md lists.
    Ui::AccountPage &ui() { return *m_ui; }
    // Shows the accounts of a pool; another pool than the one shown starts with an empty form
    // and filter.
    void showPool(const QString &service);
    void leave() override;
    // Counts the pool shown into the line under the view.
    void showCount();

private:
    void reloadRows() override;
    void loadAccountList();
    void accountRowClicked();
    void saveAccountClicked();
    void deleteClicked() override;
    void resetClicked() override;
    void clearAccountForm();

    std::unique_ptr<Ui::AccountPage> m_ui;
    // What the last row click put into the ID edit: an ID the operator typed is never replaced by
    // a click.
    QString m_idFromRows;
};
