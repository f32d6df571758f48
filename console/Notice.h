#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QWidget;

// Tells the operator something in a modal message box. Without a display (the offscreen platform
// of a headless server and of the tests) nobody could close the box, so the text goes to the
// debug log as "Message : <text>" instead.
void ShowMessage(QWidget *parent, const QString &text);

// Tells the operator something in a message box that closes itself after `shownFor` and does not
// wait for it. Without a display the text goes to the debug log as ShowMessage's does.
void ShowPassingMessage(QWidget *parent, const QString &caption, const QString &text,
                        std::chrono::milliseconds shownFor);

// Runs an operator's command as RunGuarded does. A file the command could not write (a full disk,
// a read-only file, another program's lock) is also shown, since the change asked for was not
// made.
void RunCommand(QWidget *parent, const std::function<void()> &command);
