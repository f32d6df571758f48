#pragma once

#include <QtGlobal>

// Waits at least `milliseconds` while the calling thread keeps handling its events, so that the
// window and the timers stay alive meanwhile. Always makes at least one pass.
void DelayWithMessages(quint32 milliseconds);
