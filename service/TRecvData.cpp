/*
 * Turns received text into a message with its known members picked out, and keeps the whole parsed
 * object so that the log can show members the server does not know.
 */
#include "service/TRecvData.h"

#include "common/JsonText.h"
#include "service/Protocol.h"

using namespace Qt::StringLiterals;

std::optional<TRecvData> TRecvData::read(ServiceStatus::Endpoint transport, const QString &text)
{
    using namespace Protocol;
    std::optional<QJsonObject> members = parseMessage(text);
    // Text that cannot be parsed yields no message, so callers must test the result.
    if (!members)
        return std::nullopt;
    TRecvData message;
    message.Type_ = transport;
    message.command = memberText(*members, Member::Command);
    message.ip = memberText(*members, Member::Ip);
    message.path = memberText(*members, Member::Path);
    message.game = memberText(*members, Member::Game);
    message.param = memberText(*members, Member::Param);
    message.process = memberText(*members, Member::Process);
    message.Datas = text;
    // Moved last, because the reads above still need the object.
    message.m_members = std::move(*members);
    return message;
}

QString TRecvData::typeTag() const
{
    switch (Type_) {
    case ServiceStatus::Endpoint::Multicast:
        return u"multicast"_s;
    case ServiceStatus::Endpoint::Udp:
        // Differs from ServiceStatus::endpointName(), which calls the same transport "udp".
        return u"broadcast"_s;
    case ServiceStatus::Endpoint::WebSocket:
        return u"websocket"_s;
    }
    return {};
}

QString TRecvData::loggable() const
{
    // Built from the parsed object, not from Datas, and masked before it is returned.
    return Protocol::maskSecrets(Protocol::compactJson(m_members));
}
