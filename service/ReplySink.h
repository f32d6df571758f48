#pragma once

#include "service/Reply.h"

// Where the replies to client messages go: the network sends each back the way its request came;
// tests collect them.
class ReplySink
{
public:
    virtual ~ReplySink() = default;
    // Sends one reply. Throws when the send fails.
    virtual void answer(const Reply &reply) = 0;
};
