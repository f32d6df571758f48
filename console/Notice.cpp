#include "console/Notice.h"

#include "common/Errors.h"
#include "common/Guarded.h"
#include "common/Log.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

// Nobody could close a box on the offscreen platform of a headless server and of the tests.
bool logInstead(const QString &text)
{
    if (QGuiApplication::platformName() != u"offscreen")
        return false;
    DebugLog(u"Message : " + text);
    return true;
}

} // namespace

void ShowMessage(QWidget *parent, const QString &text)
{
    if (!logInstead(text))
        QMessageBox::information(parent, QGuiApplication::applicationDisplayName(), text);
}

void ShowPassingMessage(QWidget *parent, const QString &caption, const QString &text,
                        std::chrono::milliseconds shownFor)
{
    if (logInstead(text))
        return;
    auto *box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QTimer::singleShot(shownFor, box, &QMessageBox::close);
    box->open();
}

void RunCommand(QWidget *parent, const std::function<void()> &command)
{
    RunGuarded([&] {
        try {
            command();
        } catch (const FileError &error) {
            ShowMessage(parent, error.message());
            throw;
        }
    });
}
