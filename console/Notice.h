#pragma once

#include <QString>

class QWidget;

// Tells the operator something in a modal message box. Without a display (the offscreen platform
// of a headless server and of the tests) nobody could close the box, so the text goes to the
// debug log as "Message : <text>" instead.
void ShowMessage(QWidget *parent, const QString &text);
