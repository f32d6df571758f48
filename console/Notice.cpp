#include "console/Notice.h"

#include "common/Log.h"

#include <QGuiApplication>
#include <QMessageBox>

void ShowMessage(QWidget *parent, const QString &text)
{
    if (QGuiApplication::platformName() == u"offscreen") {
        DebugLog(u"Message : " + text);
        return;
    }
    QMessageBox::information(parent, QGuiApplication::applicationDisplayName(), text);
}
