#pragma once

#include "service/ServiceStatus.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

// One client message, read once where it arrives: the receive queue holds it, the dispatcher and
// the request handling take it as it is. Only read() knows the client's member names; after it,
// nothing reads the text again.
class TRecvData final
{
public:
    // The message `text` that came by `transport`, or none when the text does not begin with a
    // JSON object (Protocol::parseMessage). Each member is read as text (memberText): a missing
    // one is empty.
    static std::optional<TRecvData> read(ServiceStatus::Endpoint transport, const QString &text);

    ServiceStatus::Endpoint Type_; // the transport it came by: its replies go back that way
    QString command;
    QString ip; // the PC it names; the intake queues only what a PC says of itself
    QString path;
    QString game;
    QString param;
    QString process;
    std::chrono::steady_clock::time_point received{}; // set by the queue
    QString Datas;                                    // the text as received, for the log alone

    // As the log names the transport: "multicast", "broadcast" (UDP) or "websocket".
    QString typeTag() const;
    // The message as its handling logs it: compact JSON with every member the client sent, the
    // secrets masked (Protocol::maskSecrets).
    QString loggable() const;

private:
    TRecvData() = default;

    QJsonObject m_members; // as parsed, for loggable() alone
};
