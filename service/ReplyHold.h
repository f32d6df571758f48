#pragma once

#include "service/ReplySink.h"

#include <vector>

// Passes replies on at once, or, while holding, keeps them until the caller has made lasting
// what they announce: the dispatcher holds the replies of a pass until the pass is committed.
class ReplyHold final : public ReplySink
{
public:
    explicit ReplyHold(ReplySink &next)
        : m_next(next)
    {}
    Q_DISABLE_COPY_MOVE(ReplyHold)

    void answer(const Reply &reply) override;

    // Keeps what is sent from now on, until stop().
    void hold();
    // The replies kept since the last call, oldest first.
    std::vector<Reply> takeHeld() { return std::exchange(m_held, {}); }
    // Passes replies on at once again; what is still kept is dropped.
    void stop();
    // Where the replies go when they are passed on.
    ReplySink &next() { return m_next; }

private:
    ReplySink &m_next;
    bool m_holding = false;
    std::vector<Reply> m_held;
};
