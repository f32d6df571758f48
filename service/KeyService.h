#pragma once

#include "common/HostInfo.h"
#include "service/AccountExpiry.h"
#include "service/DatagramEndpoints.h"
#include "service/Dispatcher.h"
#include "service/EndpointKeeper.h"
#include "service/Liveness.h"
#include "service/MessageIntake.h"
#include "service/ReceiveQueue.h"
#include "service/ReplyHold.h"
#include "service/ReplyRouter.h"
#include "service/RequestHandler.h"
#include "service/RequestLog.h"
#include "service/SenderLog.h"
#include "service/ServiceStatus.h"
#include "service/WebSocketEndpoint.h"
#include "store/Store.h"
#include "store/StoreHealth.h"

#include <QObject>
#include <QTimer>

// The whole key service of one installation: the store on the files in the application folder,
// the three transports, the receive queue and its dispatcher, liveness and expiry. Members are
// built in the order they depend on each other, so the queue and the alive table exist before any
// endpoint can receive.
class KeyService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyService)

public:
    // `applicationFolder` holds List.ini and cdset.ini.
    explicit KeyService(const QString &applicationFolder, QObject *parent = nullptr);
    ~KeyService() override;

    // How often the own addresses are read again, for interfaces that come and go: a change makes
    // the endpoints that wait try at once and the multicast receiver join on the new interface.
    static constexpr int OwnAddressesRefreshMs = 5000;

    // Reads List.ini ahead and builds the pick indexes, so that the first request is as fast as
    // the next; then opens the endpoints and starts the timers in their order. An endpoint that
    // cannot open yet does not hold up the others: it is tried again until it opens
    // (EndpointKeeper), and the status says why it does not listen meanwhile.
    void start();
    // Stops every endpoint and timer before the waiting messages are dropped unhandled.
    void stop();
    // Reads the log level again (Settings::logLevel) and applies it, with a line saying which.
    // start() does; again whenever the operator asks. On the service's thread.
    void reloadLogLevel();

    Settings &settings() { return m_store.settings(); }
    // Whether List.ini and cdset.ini can be used, looked at when asked.
    StoreHealth &storeHealth() { return m_storeHealth; }
    KeyList &list() { return m_store.list(); }
    CdKeys &cdKeys() { return m_store.cdKeys(); }
    Accounts &accounts() { return m_store.accounts(); }
    RequestHandler &handler() { return m_handler; }
    // Where replies go: back the way their request came, or to every client; and the UDP
    // broadcast on its own.
    ReplyRouter &replies() { return m_router; }
    DatagramEndpoints &datagrams() { return m_datagrams; }
    const ReceiveQueue &queue() const { return m_queue; }
    ServiceStatus &status() { return m_status; }
    const DroppedMessages &droppedMessages() const { return m_intake.dropped(); }
    // The PCs that spoke multicast, whose UDP datagrams are ignored.
    QStringList multicastPcs() const { return m_intake.multicastPcs(); }
    Dispatcher &dispatcher() { return m_dispatcher; }

Q_SIGNALS:
    // A hand-out, release or denial, once it is kept in List.ini; from the console's edits too.
    void usage(const UsageEvent &event);

private:
    void prepareStore();

    Store m_store;
    StoreHealth m_storeHealth;
    ReceiveQueue m_queue;
    OwnAddresses m_ownAddresses;
    QTimer m_ownAddressesRefresh;
    SenderLog m_senderLog;
    QTimer m_receiveLogSummary; // the lines about senders left out, once a second
    MessageIntake m_intake;
    Liveness m_liveness;
    ServiceStatus m_status;
    DatagramEndpoints m_datagrams;
    WebSocketEndpoint m_webSocket;
    EndpointKeeper m_multicastKeeper;
    EndpointKeeper m_udpKeeper;
    EndpointKeeper m_webSocketKeeper;
    ReplyRouter m_router;
    ReplyHold m_replyHold;
    RequestHandler m_handler;
    Dispatcher m_dispatcher;
    RequestLog m_requestLog;
    AccountExpiry m_expiry;
};
