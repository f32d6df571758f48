/*
 * Stops exceptions derived from std::exception at the edge of a handler; anything else thrown
 * passes on.
 */
#include "common/Guarded.h"

#include "common/Log.h"

#include <exception>

void RunGuarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        DebugLog(u"ProcessExcept : " + QString::fromUtf8(error.what()));
    }
}
