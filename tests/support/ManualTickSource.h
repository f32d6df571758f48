#pragma once

#include "common/TickSource.h"

// A tick counter that only moves when a test moves it.
class ManualTickSource final : public TickSource
{
public:
    explicit ManualTickSource(quint32 start = 0)
        : m_ticks(start)
    {}
    quint32 ticks() const override { return m_ticks; }
    void set(quint32 ticks) { m_ticks = ticks; }
    void advance(quint32 milliseconds) { m_ticks += milliseconds; }

private:
    quint32 m_ticks;
};
