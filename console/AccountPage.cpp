/*
 * Runs the account form and the account list on top of PoolPage. The constructor wires the
 * controls, showPool picks the pool, and the commands read the form or the chosen rows, change the
 * store and then call loadAccountList. That reload refills the view, recounts and emits
 * countsChanged, so an outcome is reported only after it. m_idFromRows ties row clicks to the
 * form: it lets a click tell the ID it put there from one the operator typed.
 */
#include "console/AccountPage.h"

#include "common/Log.h"
#include "common/StoredText.h"
#include "common/TickSource.h"
#include "console/GuardedConnect.h"
#include "link/ConsoleStore.h"
#include "ui_AccountPage.h"

using namespace Qt::StringLiterals;

AccountPage::AccountPage(ConsoleStore &store, const QString &folder, const QLabel &header,
                         QWidget *parent)
    : PoolPage(store, folder, header, parent)
    , m_ui(std::make_unique<Ui::AccountPage>())
{
    m_ui->setupUi(this);
    setUpView(m_ui->EasyListview_ID, m_ui->Edit_IDFilter);
    connect(m_ui->CheckBox_ShowPass, &QCheckBox::toggled, this, [this](bool shown) {
        m_ui->Edit_Pass->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    // Enter in either field saves the form.
    for (QLineEdit *field : {m_ui->Edit_ID, m_ui->Edit_Pass})
        connectCommand(field, &QLineEdit::returnPressed, this, &AccountPage::saveAccountClicked);
    connectCommand(m_ui->Button_SetID, &QPushButton::clicked, this,
                   &AccountPage::saveAccountClicked);
    connectGuarded(m_ui->EasyListview_ID, &QAbstractItemView::clicked, this,
                   &AccountPage::accountRowClicked);
}

// Defined here because deleting through the unique_ptr needs the complete Ui::AccountPage, which
// the header only declares.
AccountPage::~AccountPage() = default;

void AccountPage::showPool(const QString &service)
{
    // Compared before setGameType makes the two equal. Showing the same pool again keeps a
    // half-typed form and the filter.
    if (service != gameType()) {
        clearAccountForm();
        m_ui->Edit_IDFilter->clear();
    }
    setGameType(service);
    loadAccountList();
}

void AccountPage::leave()
{
    PoolPage::leave();
    clearAccountForm();
}

void AccountPage::reloadRows()
{
    // Refills the rows only; the counts are left as they are, unlike in loadAccountList.
    m_ui->EasyListview_ID->showAccounts(store().accounts(), gameType());
}

void AccountPage::showCount()
{
    // With no pool chosen the line shows an empty tally, and the store is not asked for a section
    // without a name.
    const PoolTally tally =
        gameType().isEmpty() ? PoolTally() : store().accounts().tally(gameType());
    showTally(m_ui->Label_IDStatus, tally, false);
}

void AccountPage::clearAccountForm()
{
    m_ui->Edit_ID->clear();
    m_ui->Edit_Pass->clear();
    // Goes with the edit's text: otherwise an ID typed later that equals the old one would pass
    // for a click's own and be replaced.
    m_idFromRows.clear();
}

void AccountPage::loadAccountList()
{
    if (!listFileExists())
        return;
    m_ui->EasyListview_ID->showAccounts(store().accounts(), gameType());
    showCount();
    Q_EMIT countsChanged();
}

void AccountPage::accountRowClicked()
{
    // As with the key box, a click never replaces what the operator typed. The password is never
    // copied: saving it back would store the mask.
    const QString typedId = m_ui->Edit_ID->text();
    // After a click put "kim" into the edit, the next click may replace it. Once the operator
    // makes it "kim2", or types any password, clicks leave the form alone.
    if (!m_ui->Edit_Pass->text().isEmpty() || (!typedId.isEmpty() && typedId != m_idFromRows))
        return;
    if (const auto account = m_ui->EasyListview_ID->focusedAccount()) {
        m_idFromRows = account->id;
        m_ui->Edit_ID->setText(account->id);
    }
}

void AccountPage::saveAccountClicked()
{
    if (!gameNamed())
        return;
    if (gameType().isEmpty()) {
        ShowWarning(this, tr("Choose an account game first."));
        return;
    }
    const QString id = m_ui->Edit_ID->text();
    const QString password = m_ui->Edit_Pass->text();
    if (id.isEmpty() || password.isEmpty()) {
        ShowWarning(this, tr("Enter an ID and a password."));
        return;
    }
    // Both fields are checked before the store is touched, and a refused form stays filled in to
    // be corrected.
    if (const qsizetype at = UnstorableCharacterAt(id); at >= 0) {
        ShowWarning(this,
                    tr("The ID holds a character that cannot be stored: \"%1\".").arg(id.at(at)));
        return;
    }
    // The password itself is never shown.
    if (const qsizetype at = UnstorableCharacterAt(password); at >= 0) {
        // The index counts from 0 and the message from 1: a bad first character is reported at
        // position 1.
        ShowWarning(this, tr("The password holds a character that cannot be stored, at "
                             "position %1.")
                              .arg(at + 1));
        return;
    }
    Accounts &accounts = store().accounts();
    const QString service = gameType();
    QString outcome;
    // The lookup gives the name of the entry that holds the ID, and the replacement goes to that
    // entry. Answering no leaves both the store and the form unchanged.
    if (const std::optional<QString> entry = accounts.entryOfId(service, id)) {
        if (!AskQuestion(this, tr("%1 is already in %2. Replace its password?").arg(id, service)))
            return;
        accounts.replacePassword(service, *entry, password);
        outcome = tr("The password of %1 in %2 was replaced.").arg(id, service);
    } else {
        accounts.addAccount(service, id, password, TickSource::system().ticks());
        outcome = tr("%1 was added to %2.").arg(id, service);
    }
    DebugLog(u"Button_SetIDClick : %1, %2"_s.arg(service, id));
    // Reached only when the write did not throw, so a failed save keeps the form for another try.
    clearAccountForm();
    loadAccountList();
    Q_EMIT reported(outcome);
}

void AccountPage::deleteClicked()
{
    if (!listFileExists() || gameType().isEmpty())
        return;
    QStringList names;
    // Unreadable rows are left out by selectedAccounts, so the number asked about can be smaller
    // than the number of rows highlighted.
    for (const AccountView::Selected &account : m_ui->EasyListview_ID->selectedAccounts())
        names.append(account.entryName);
    if (names.isEmpty()
        || !AskQuestion(this, tr("Delete the %1 selected accounts?").arg(names.size())))
        return;
    store().accounts().deleteAccounts(gameType(), names);
    loadAccountList();
    Q_EMIT reported(tr("%1: %2 accounts deleted.").arg(gameType()).arg(names.size()));
}

void AccountPage::resetClicked()
{
    if (!listFileExists() || gameType().isEmpty())
        return;
    // Empty when no row is focused and also when the focused row is unreadable.
    const auto account = m_ui->EasyListview_ID->focusedAccount();
    if (!account) {
        Q_EMIT reported(tr("Choose the row to free first."));
        return;
    }
    store().accounts().resetAccount(gameType(), account->entryName);
    loadAccountList();
    Q_EMIT reported(tr("%1: %2 is free again.").arg(gameType(), account->id));
}
