#pragma once

#include <QString>

// Where replies go: the network layer sends them to the clients by the current route; tests
// collect them.
class ReplySink
{
public:
    virtual ~ReplySink() = default;
    // Sends one reply, compact JSON text. Throws when the send fails.
    virtual void Process_Ack_CdkeyInfo(const QString &reply) = 0;
};
