// A datagram or WebSocket text from a client PC: the protocol's parsing and masking, and what the
// receive handlers let through to the dispatcher's queue.
#include "ManualTickSource.h"
#include "common/HostInfo.h"
#include "service/MessageIntake.h"
#include "service/Protocol.h"
#include "service/ReceiveQueue.h"
#include "service/SenderLog.h"
#include "service/TRecvData.h"
#include "store/Settings.h"

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const QString Sender = u"10.0.0.2"_s;

// A reply as it may be logged holds none of the secrets.
void checkLoggable(const QString &text)
{
    const QString logged = Protocol::loggableReply(text);
    if (logged.isEmpty())
        return;
    const std::optional<QJsonObject> message = Protocol::parseMessage(logged);
    if (!message)
        std::abort();
    using namespace Protocol::Member;
    for (const QString &secret : {Pass, OrgKey, ExpKey, Info}) {
        if (message->contains(secret))
            std::abort();
    }
}

// Whatever reached the queue names the PC it came from, and can be logged.
void checkQueued(ReceiveQueue &queue)
{
    while (const std::optional<TRecvData> record = queue.takeFirst()) {
        if (record->ip != Sender)
            std::abort();
        record->loggable();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = Protocol::decodeDatagram(bytes);
    Protocol::maskSecrets(text);
    if (const std::optional<TRecvData> message =
            TRecvData::read(ServiceStatus::Endpoint::Udp, text)) {
        Protocol::chooseAnswer(message->path);
        message->loggable();
    }
    Protocol::chooseAnswer(text);
    checkLoggable(text);

    static const OwnAddresses own([] {
        return QList<QHostAddress>{QHostAddress(u"127.0.0.1"_s), QHostAddress(u"10.0.0.1"_s)};
    });
    ReceiveQueue queue(4);
    const ManualTickSource clock(50000);
    // No file: the defaults, which let every sender in.
    static Settings settings(u"/nonexistent/rolvan-fuzz/cdset.ini"_s);
    SenderLog log(clock);
    MessageIntake intake(queue, clock, own, settings, log);
    // Twice over every transport, so that the repeat checks and the full queue are reached too.
    for (int round = 0; round < 2; ++round) {
        intake.IdUDPServerUDPRead(bytes, Sender);
        intake.IdIPMCastClientIPMCastRead(bytes, Sender);
        intake.WebSocketServerTextReceived(QString::fromUtf8(bytes), Sender);
    }
    checkQueued(queue);
    return 0;
}
