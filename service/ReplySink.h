#pragma once

#include "service/ServiceStatus.h"

#include <QString>

// Where replies go: the network layer sends them to the clients; tests collect them.
class ReplySink
{
public:
    virtual ~ReplySink() = default;
    // Sends one message, compact JSON text, that answers no request of a client (the test
    // message): to every client. Throws when the send fails.
    virtual void Process_Ack_CdkeyInfo(const QString &reply) = 0;
    // Sends the reply to a request that came by `cameBy`, back that way. Throws when the send
    // fails. A sink that knows no ways sends it as any other.
    virtual void answer(const QString &reply, ServiceStatus::Endpoint cameBy)
    {
        Q_UNUSED(cameBy)
        Process_Ack_CdkeyInfo(reply);
    }
};
