#pragma once

#include "common/Guarded.h"
#include "console/Notice.h"

#include <QObject>

// Connects a signal to a handler of `receiver` that logs whatever escapes it instead of ending
// the program.
template<typename Sender, typename Signal, typename Receiver>
void connectGuarded(Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*handler)())
{
    QObject::connect(sender, signal, receiver,
                     [receiver, handler] { RunGuarded([&] { (receiver->*handler)(); }); });
}

// The same for an operator's command, whose failed writes are shown as well.
template<typename Sender, typename Signal, typename Receiver>
void connectCommand(Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*handler)())
{
    QObject::connect(sender, signal, receiver, [receiver, handler] {
        RunCommand(receiver, [&] { (receiver->*handler)(); });
    });
}
