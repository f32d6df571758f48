#include "service/DroppedMessages.h"

QString DroppedMessages::name(Reason reason)
{
    switch (reason) {
    case Reason::OwnTraffic:
        return QStringLiteral("own_traffic");
    case Reason::Malformed:
        return QStringLiteral("malformed");
    case Reason::WrongSender:
        return QStringLiteral("wrong_sender");
    case Reason::Repeat:
        return QStringLiteral("repeat");
    case Reason::KeyListRepeat:
        return QStringLiteral("key_list_repeat");
    case Reason::QueueFull:
        return QStringLiteral("queue_full");
    case Reason::UdpAfterMulticast:
        return QStringLiteral("udp_after_multicast");
    case Reason::ForeignNetwork:
        return QStringLiteral("foreign_network");
    }
    return {};
}
