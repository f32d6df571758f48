/*
 * Lets the operator edit how keys are picked and when accounts expire, and writes both back
 * through Settings. The controls are filled once, in the constructor, and from then on hold the
 * operator's edits. saveClicked checks the hours before it writes anything, then confirms to the
 * operator and emits saved.
 */
#include "console/TfSetup.h"

#include "common/Guarded.h"
#include "common/Log.h"
#include "console/Notice.h"
#include "store/Settings.h"
#include "ui_TfSetup.h"

#include <QRegularExpressionValidator>
#include <QScreen>

using namespace Qt::StringLiterals;

TfSetup::TfSetup(Settings &settings, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfSetup>())
    , m_settings(settings)
{
    m_ui->setupUi(this);
    // The pattern keeps typing to digits but also accepts an empty box, so saveClicked must still
    // check the text.
    m_ui->Edit_TimeOut->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), m_ui->Edit_TimeOut));
    move(screen()->availableGeometry().center() - rect().center());
    connect(m_ui->Button1, &QPushButton::clicked, this,
            [this] { RunCommand(this, [this] { saveClicked(); }); });
    // Closes as the window's own close does: nothing is saved.
    connect(m_ui->Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    RunGuarded([this] { showSettings(); });
}

// Defined here, where Ui::TfSetup is a complete type, because unique_ptr needs that to delete it.
TfSetup::~TfSetup() = default;

void TfSetup::showSettings()
{
    m_ui->CheckBox_Random_Key->setChecked(m_settings.Get_RandomKey());
    m_ui->CheckBox_delete_timeout_use->setChecked(m_settings.Get_CheckUseTimeout());
    m_ui->Edit_TimeOut->setText(QString::number(m_settings.Get_TimeoutHour()));
}

void TfSetup::saveClicked()
{
    // Nothing is saved while the hours are no whole number: the operator mends the box first.
    const QString hoursText = m_ui->Edit_TimeOut->text();
    bool isNumber = false;
    // toInt also fails on an empty text and on a number too large for 32 bits, so both end in the
    // warning. 8760 passes, 8761 does not.
    const qint32 hours = hoursText.toInt(&isNumber, 10);
    if (!isNumber || hours < 0 || hours > MaxTimeoutHours) {
        DebugLog(u"TfSetup : '%1' is not a number of hours from 0 to %2"_s.arg(hoursText).arg(
            MaxTimeoutHours));
        ShowWarning(this,
                    tr("Enter the hours as a whole number from 0 to 8,760 (a year); nothing was "
                       "saved."));
        return;
    }
    m_settings.save(m_ui->CheckBox_Random_Key->isChecked(),
                    m_ui->CheckBox_delete_timeout_use->isChecked());
    // The hours are written even while the expiry box is unticked.
    m_settings.setTimeoutHour(hours);
    ShowMessage(this, tr("Saved."));
    const QString picking =
        m_ui->CheckBox_Random_Key->isChecked() ? tr("keys at random") : tr("keys in file order");
    const QString expiry = m_ui->CheckBox_delete_timeout_use->isChecked()
                               ? tr("accounts free after %1 hours").arg(hours)
                               : tr("accounts never expire");
    Q_EMIT saved(tr("Settings saved: %1, %2.").arg(picking, expiry));
}
