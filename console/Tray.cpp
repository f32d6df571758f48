/*
 * Builds the tray menu and the icon it hangs on, and turns clicks on either into this object's
 * request signals. Carrying a request out is left to whoever connects to them.
 */
#include "console/Tray.h"

#include "console/Pictures.h"

using namespace Qt::StringLiterals;

namespace {

QAction *addItem(QMenu &menu, const QString &name, const QString &caption)
{
    QAction *action = menu.addAction(caption);
    action->setObjectName(name);
    return action;
}

} // namespace

Tray::Tray(QObject *parent)
    : QObject(parent)
    , m_icon(programIcon())
{
    // "Show", "설정" and "Exit" are the items operators know; never translated.
    connect(addItem(m_menu, u"N_Show"_s, u"Show"_s), &QAction::triggered, this,
            &Tray::showRequested);
    connect(addItem(m_menu, u"N_Setup"_s, u"설정"_s), &QAction::triggered, this,
            &Tray::setupRequested);
    connect(addItem(m_menu, u"N_Usage"_s, tr("Usage")), &QAction::triggered, this,
            &Tray::usageRequested);
    connect(addItem(m_menu, u"Exit1"_s, u"Exit"_s), &QAction::triggered, this,
            &Tray::exitRequested);
    connect(&m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    Q_EMIT showRequested();
            });
    // The icon does not take ownership of the menu. m_menu is declared before m_icon, so the icon
    // is destroyed first and never points to a dead menu.
    m_icon.setContextMenu(&m_menu);
    // The icon stays for the life of the program.
    if (available())
        m_icon.show();
}
