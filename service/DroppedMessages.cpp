/*
 * Maps each drop reason to a fixed text label, chosen by enumerator and so independent of their
 * order.
 */
#include "service/DroppedMessages.h"

using namespace Qt::StringLiterals;

QString DroppedMessages::name(Reason reason)
{
    // There is no default case, so compilers can warn about an enumerator without a label.
    switch (reason) {
    case Reason::OwnTraffic:
        return u"own_traffic"_s;
    case Reason::Malformed:
        return u"malformed"_s;
    case Reason::WrongSender:
        return u"wrong_sender"_s;
    case Reason::Repeat:
        return u"repeat"_s;
    case Reason::KeyListRepeat:
        return u"key_list_repeat"_s;
    case Reason::QueueFull:
        return u"queue_full"_s;
    case Reason::UdpAfterMulticast:
        return u"udp_after_multicast"_s;
    case Reason::ForeignNetwork:
        return u"foreign_network"_s;
    case Reason::Oversize:
        return u"oversize"_s;
    }
    // Reached only by a value outside the enumerators.
    return {};
}
