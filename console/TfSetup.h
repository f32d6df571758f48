#pragma once

#include <QDialog>

#include <memory>

class Settings;

namespace Ui {
class TfSetup;
}

// The settings dialog "시디키 설정": how CD keys are picked and whether accounts expire after some
// hours. It shows cdset.ini as it was when the dialog was created; closing only hides it, so
// unsaved changes are still there at the next showing.
class TfSetup final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfSetup)

public:
    // The longest expiry the dialog takes: a year. More is no expiry an operator means.
    static constexpr qint32 MaxTimeoutHours = 8760;

    explicit TfSetup(Settings &settings, QWidget *parent = nullptr);
    ~TfSetup() override;

    // Its controls keep the names tests know; Button1 is "저장" (save).
    Ui::TfSetup &ui() { return *m_ui; }

Q_SIGNALS:
    // The settings were written: what was saved, in the operator's words.
    void saved(const QString &outcome);

private:
    void showSettings();
    void saveClicked();

    std::unique_ptr<Ui::TfSetup> m_ui;
    Settings &m_settings;
};
