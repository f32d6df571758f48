#pragma once

#include "service/Protocol.h"
#include "service/ServiceStatus.h"

#include <QJsonObject>
#include <QString>

// A reply to one client message: its members, the PC it answers and the way that PC asked. The
// router sends it as it is, and the log leaves its secrets out, without reading it again.
struct Reply
{
    QJsonObject message;
    QString addressee;              // the "ip" of the message it answers
    ServiceStatus::Endpoint cameBy; // the transport that message came by

    // As it goes on the wire: compact JSON.
    QString text() const { return Protocol::compactJson(message); }
    // As it may be logged (Protocol::loggableReply).
    QString loggable() const { return Protocol::loggableReply(message); }
};
