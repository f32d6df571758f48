#pragma once

#include "ManualTickSource.h"
#include "TestFiles.h"
#include "common/StoredText.h"
#include "service/Liveness.h"
#include "service/ReplyHold.h"
#include "service/ReplySink.h"
#include "service/RequestHandler.h"
#include "service/SenderLog.h"
#include "service/TRecvData.h"
#include "store/Store.h"

#include <QTemporaryDir>

#include <functional>
#include <stdexcept>

using Qt::StringLiterals::operator""_s;

// Replies collected instead of sent; can be told to fail like a broken connection.
class CollectingReplySink final : public ReplySink
{
public:
    void answer(const Reply &reply) override
    {
        if (failing)
            throw std::runtime_error("send failed");
        const QString text = reply.text();
        if (whenSent)
            whenSent(text);
        replies.append(text);
        ways.append(reply.cameBy);
    }
    QStringList replies;                 // as they go on the wire
    QList<ServiceStatus::Endpoint> ways; // the transports of the requests answered

    bool failing = false;
    std::function<void(const QString &)> whenSent;
};

// A client message as the intake reads it; the text must be one.
inline TRecvData received(const QString &text,
                          ServiceStatus::Endpoint transport = ServiceStatus::Endpoint::Udp)
{
    std::optional<TRecvData> message = TRecvData::read(transport, text);
    if (!message)
        throw std::invalid_argument("not a client message");
    return std::move(*message);
}

// The key service on a List.ini in a temporary folder, keys picked in file order.
struct ServiceFixture
{
    ServiceFixture() { writeSettings({}); }

    // cdset.ini with keys in file order and `sections` after it.
    void writeSettings(const QByteArray &sections)
    {
        writeFile(dir.filePath(u"cdset.ini"_s), "[setup]\nrandom_key=0\n" + sections);
    }

    QString listPath() const { return dir.filePath(u"List.ini"_s); }
    QByteArray listBytes() const { return readFile(listPath()); }
    QString stored(const QString &clear) const { return EncodeStoredText(clear, DefaultStoreKey); }

    QTemporaryDir dir;
    Store store{dir.path()};
    Settings &settings = store.settings();
    KeyList &list = store.list();
    CdKeys &cdKeys = store.cdKeys();
    Accounts &accounts = store.accounts();
    ManualTickSource clock{1000};
    Liveness liveness{list, cdKeys, accounts, clock};
    CollectingReplySink sink;
    ReplyHold replies{sink};
    SenderLog log{clock};
    RequestHandler handler{list, cdKeys, accounts, liveness, replies, log};
};
