/*
 * Routes the console's notices to one of three outlets, tried in a fixed order: the installed
 * hook, the debug log on the offscreen platform, then a message box. The blocking notices share
 * tell for this; the passing message repeats the first two steps itself because its box must not
 * hold up the caller. RunCommand builds on the warning to report a failed save.
 */
#include "console/Notice.h"

#include "common/Errors.h"
#include "common/Guarded.h"
#include "common/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

NoticeHook &noticeHook()
{
    static NoticeHook hook;
    return hook;
}

// Nobody could close a box on the offscreen platform of a headless server.
bool logInstead(const QString &text)
{
    if (QGuiApplication::platformName() != u"offscreen")
        return false;
    DebugLog(u"Message : " + text);
    return true;
}

bool tell(QWidget *parent, Notice::Kind kind, const QString &text)
{
    // The hook comes before the platform check, so a test running offscreen still receives the
    // notice and chooses the answer.
    if (const NoticeHook &hook = noticeHook())
        return hook({kind, text});
    if (logInstead(text))
        return true;
    const QString caption = QGuiApplication::applicationDisplayName();
    switch (kind) {
    case Notice::Kind::Information:
        QMessageBox::information(parent, caption, text);
        return true;
    case Notice::Kind::Warning:
        QMessageBox::warning(parent, caption, text);
        return true;
    case Notice::Kind::Question:
        return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No)
               == QMessageBox::Yes;
    }
    return false;
}

} // namespace

void SetNoticeHook(NoticeHook hook)
{
    noticeHook() = std::move(hook);
}

void ShowMessage(QWidget *parent, const QString &text)
{
    tell(parent, Notice::Kind::Information, text);
}

void ShowWarning(QWidget *parent, const QString &text)
{
    tell(parent, Notice::Kind::Warning, text);
}

bool AskQuestion(QWidget *parent, const QString &text)
{
    return tell(parent, Notice::Kind::Question, text);
}

void ShowPassingMessage(QWidget *parent, const QString &caption, const QString &text,
                        std::chrono::milliseconds shownFor)
{
    if (noticeHook()) {
        noticeHook()({Notice::Kind::Information, text});
        return;
    }
    if (logInstead(text))
        return;
    auto *box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is the timer's context object: if the operator closes it early it is deleted, and
    // the pending close is dropped with it.
    QTimer::singleShot(shownFor, box, &QMessageBox::close);
    // open() returns at once, so the box has to live on the heap and delete itself.
    box->open();
}

void RunCommand(QWidget *parent, const std::function<void()> &command)
{
    RunGuarded([&] {
        try {
            command();
        } catch (const FileError &error) {
            ShowWarning(parent,
                        QCoreApplication::translate("Notice", "The change was not saved: %1")
                            .arg(error.message()));
            // The operator has been told; rethrowing lets RunGuarded handle the error as well.
            throw;
        }
    });
}
