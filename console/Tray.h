#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

// The tray icon and its menu, each item with its object name: "Show" (N_Show), "설정" (N_Setup,
// the settings), "사용 현황" (N_Usage, the usage charts) and "Exit" (Exit1).
// A double click on the icon asks to be shown, like "Show".
class Tray final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tray)

public:
    explicit Tray(QObject *parent = nullptr);

    // Where the desktop has no tray, a hidden window could not be brought back.
    static bool available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

    QMenu &menu() { return m_menu; }
    QString toolTip() const { return m_icon.toolTip(); }
    void setToolTip(const QString &text) { m_icon.setToolTip(text); }
    // A balloon by the icon that needs no click to go away.
    void showWarning(const QString &title, const QString &text)
    {
        m_icon.showMessage(title, text, QSystemTrayIcon::Warning);
    }

Q_SIGNALS:
    void showRequested();
    void setupRequested();
    void usageRequested();
    void exitRequested();

private:
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};
