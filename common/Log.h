#pragma once

#include <QString>

// One diagnostic line on standard error, prefixed "TavroCdkey : ". Safe from any thread; lines of
// concurrent callers never interleave. Never pass a password or a clear CD key.
void DebugLog(const QString &text);
