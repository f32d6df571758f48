#pragma once

#include <QtGlobal>

// A millisecond tick counter as an unsigned 32-bit number that wraps; differences are taken modulo
// 2^32. Services take one by reference so that tests can drive time by hand.
class TickSource
{
public:
    virtual ~TickSource() = default;
    virtual quint32 ticks() const = 0;

    // The machine's monotonic clock.
    static const TickSource &system();
};

// Milliseconds from `earlier` to `later`, right across a wrap of the counter.
constexpr quint32 ticksBetween(quint32 earlier, quint32 later)
{
    return later - earlier;
}
