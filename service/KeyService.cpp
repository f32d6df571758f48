#include "service/KeyService.h"

#include "common/HostInfo.h"
#include "common/TickSource.h"

#include <QDir>

KeyService::KeyService(const QString &applicationFolder, QObject *parent)
    : QObject(parent)
    , m_settings(QDir(applicationFolder).filePath(QStringLiteral("cdset.ini")))
    , m_list(QDir(applicationFolder).filePath(QStringLiteral("List.ini")), m_settings)
    , m_cdKeys(m_list)
    , m_accounts(m_list)
    , m_intake(m_queue, TickSource::system(), &GetLocalIP)
    , m_liveness(m_list, m_cdKeys, m_accounts, TickSource::system())
    , m_datagrams(m_intake)
    , m_webSocket(m_intake)
    , m_router(m_intake, m_datagrams, m_webSocket)
    , m_handler(m_list, m_cdKeys, m_accounts, m_liveness, m_router)
    , m_dispatcher(m_queue, m_intake, m_handler)
    , m_expiry(m_accounts)
{}

KeyService::~KeyService()
{
    stop();
}

void KeyService::start()
{
    m_datagrams.startMulticastReceiver();
    m_datagrams.startUdpServer();
    m_dispatcher.start();
    m_expiry.start();
    m_webSocket.start();
}

void KeyService::stop()
{
    m_dispatcher.stop();
    m_liveness.stop();
    m_expiry.stop();
    m_datagrams.stop();
    m_webSocket.stop();
    while (m_queue.takeFirst()) {
    }
}
