#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QWidget;

// What the console tells or asks the operator.
struct Notice
{
    enum class Kind { Information, Warning, Question };
    Kind kind;
    QString text;
};

// Replaces the message boxes, process-wide, until it is reset with an empty function: tests see
// every notice and answer the questions (true for "Yes").
using NoticeHook = std::function<bool(const Notice &notice)>;
void SetNoticeHook(NoticeHook hook);

// Tells the operator something in a modal message box. Without a display (the offscreen platform
// of a headless server) nobody could close the box, so the text goes to the debug log as
// "Message : <text>" instead.
void ShowMessage(QWidget *parent, const QString &text);
// The same for something that went wrong or was refused.
void ShowWarning(QWidget *parent, const QString &text);
// Asks a Yes/No question; "No" is the default button. Without a display the question is logged
// and answered "Yes", as nobody is there to refuse.
bool AskQuestion(QWidget *parent, const QString &text);

// Tells the operator something in a message box that closes itself after `shownFor` and does not
// wait for it. Without a display the text goes to the debug log as ShowMessage's does.
void ShowPassingMessage(QWidget *parent, const QString &caption, const QString &text,
                        std::chrono::milliseconds shownFor);

// Runs an operator's command as RunGuarded does. A file the command could not write (a full disk,
// a read-only file, another program's lock) and a text that cannot be stored are shown as well,
// since the change asked for was not made.
void RunCommand(QWidget *parent, const std::function<void()> &command);
