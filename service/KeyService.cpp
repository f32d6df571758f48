/*
 * Wires the store, transports, queue and request handling into one service and runs their start
 * and stop. Messages go from the endpoints through the intake into the queue, and the dispatcher
 * takes them to the handler. Replies pass through the hold to the router, which sends them out by
 * the endpoints. The sender log, own addresses and liveness table are shared among several of
 * these parts.
 */
#include "service/KeyService.h"

#include "common/Errors.h"
#include "common/Log.h"
#include "common/TickSource.h"

using namespace Qt::StringLiterals;

// Initialisation follows the declaration order in the class, not this list. m_store must stay
// ahead of all that calls settings(), list(), cdKeys() or accounts(), since these reach into it.
// Handler and dispatcher must get the same m_replyHold, or the dispatcher would hold back a sink
// nobody writes to.
KeyService::KeyService(const QString &applicationFolder, QObject *parent)
    : QObject(parent)
    , m_store(applicationFolder)
    , m_storeHealth(m_store.listPath(), m_store.settingsPath())
    , m_senderLog(TickSource::system())
    , m_intake(m_queue, TickSource::system(), m_ownAddresses, settings(), m_senderLog)
    , m_liveness(list(), cdKeys(), accounts(), TickSource::system())
    , m_status(m_liveness, TickSource::system())
    , m_datagrams(m_intake)
    , m_webSocket(m_intake, settings())
    , m_multicastKeeper(ServiceStatus::Endpoint::Multicast, m_status,
                        {[this] { m_datagrams.openMulticastReceiver(); },
                         [this] { m_datagrams.rejoinMulticastGroup(); },
                         [this] {
                             m_datagrams.closeMulticastReceiver();
                         }})
    , m_udpKeeper(ServiceStatus::Endpoint::Udp, m_status,
                  {[this] { m_datagrams.openUdpServer(); },
                   {},
                   [this] {
                       m_datagrams.closeUdpServer();
                   }})
    , m_webSocketKeeper(ServiceStatus::Endpoint::WebSocket, m_status,
                        {[this] { m_webSocket.start(); },
                         {},
                         [this] {
                             m_webSocket.stop();
                         }})
    , m_router(m_datagrams, m_webSocket, m_ownAddresses, settings(), m_senderLog)
    , m_replyHold(m_router)
    , m_handler(list(), cdKeys(), accounts(), m_liveness, m_replyHold, m_senderLog)
    , m_dispatcher(m_queue, m_intake, m_handler, m_replyHold, m_senderLog)
    , m_requestLog(m_senderLog, m_liveness)
    , m_expiry(accounts())
{
    m_ownAddressesRefresh.setInterval(OwnAddressesRefreshMs);
    connect(&m_ownAddressesRefresh, &QTimer::timeout, this, [this] {
        if (!m_ownAddresses.refresh())
            return;
        // All three are told; an open endpoint without a refit action ignores it.
        for (EndpointKeeper *keeper : {&m_multicastKeeper, &m_udpKeeper, &m_webSocketKeeper})
            keeper->interfacesChanged();
    });
    m_receiveLogSummary.setInterval(1000);
    connect(&m_receiveLogSummary, &QTimer::timeout, this,
            [this] { m_senderLog.logLeftOutLines(); });
    // Slots run in the order they were connected, so the status has noted a request before its log
    // line is written.
    connect(&m_dispatcher, &Dispatcher::requestHandled, &m_status, &ServiceStatus::noteRequest);
    connect(&m_dispatcher, &Dispatcher::requestHandled, &m_requestLog, &RequestLog::write);
    m_store.list().setUsageObserver([this](const UsageEvent &event) { Q_EMIT usage(event); });
}

KeyService::~KeyService()
{
    // Done here while all members still exist, because the keepers' close actions use the
    // endpoints.
    stop();
}

void KeyService::start()
{
    // First, so that the lines logged by the following steps already obey the configured level.
    reloadLogLevel();
    prepareStore();
    // The result can be ignored: no keeper runs yet, and each opens with the fresh addresses
    // below.
    m_ownAddresses.refresh();
    m_ownAddressesRefresh.start();
    m_receiveLogSummary.start();
    m_multicastKeeper.start();
    m_udpKeeper.start();
    m_dispatcher.start();
    m_expiry.start();
    m_webSocketKeeper.start();
}

void KeyService::reloadLogLevel()
{
    const LogLevel level = settings().logLevel();
    setLogLevel(level);
    DebugLog(u"Log level : "_s + logLevelName(level));
}

void KeyService::prepareStore()
{
    try {
        m_store.prepare();
    } catch (const Error &error) {
        // The requests report it; the endpoints open all the same.
        DebugLog(u"List.ini is not read ahead: %1"_s.arg(error.message()));
    }
}

void KeyService::stop()
{
    m_ownAddressesRefresh.stop();
    m_receiveLogSummary.stop();
    m_dispatcher.stop();
    m_liveness.stop();
    m_expiry.stop();
    for (EndpointKeeper *keeper : {&m_multicastKeeper, &m_udpKeeper, &m_webSocketKeeper})
        keeper->stop();
    // Runs after the keepers have closed their endpoints. Without it, a later start() would handle
    // requests from before the stop. takeFirst() gives nullopt once the queue is empty, which ends
    // the loop.
    while (m_queue.takeFirst()) {
    }
}
