#pragma once

#include <QString>

// One diagnostic line on standard error, prefixed "TavroCdkey : ". Safe from any thread; lines of
// concurrent callers never interleave. Never pass a password or a clear CD key.
void DebugLog(const QString &text);

// One line on standard error as it is, without the prefix: for the few lines that are written
// straight to the debugger output. The same rules as DebugLog.
void DebugOutput(const QString &text);

// A flag as log lines write it: "True" or "False".
QString boolText(bool value);
