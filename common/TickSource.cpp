/*
 * Turns the steady clock into the wrapping 32-bit counter that TickSource::system() hands out.
 */
#include "common/TickSource.h"

#include <chrono>

namespace {

class SystemTickSource final : public TickSource
{
public:
    quint32 ticks() const override
    {
        using namespace std::chrono;
        const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
        // Keeps the low 32 bits, so the count starts again at 0 after about 49.7 days.
        return static_cast<quint32>(ms.count());
    }
};

} // namespace

const TickSource &TickSource::system()
{
    static const SystemTickSource source;
    return source;
}
