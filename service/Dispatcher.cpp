#include "service/Dispatcher.h"

#include "common/Errors.h"
#include "common/Log.h"
#include "service/MessageIntake.h"
#include "service/Protocol.h"
#include "service/ReceiveQueue.h"
#include "service/RequestHandler.h"

#include <QElapsedTimer>

Dispatcher::Dispatcher(ReceiveQueue &queue, const MessageIntake &intake, RequestHandler &handler,
                       QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_intake(intake)
    , m_handler(handler)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &Dispatcher::Timer_RecvDataTimer);
    // Receive handlers may run on other threads; the timer is started on this one.
    m_queue.setWhenFirstWaiting(
        [this] { QMetaObject::invokeMethod(this, &Dispatcher::wake, Qt::AutoConnection); });
}

Dispatcher::~Dispatcher()
{
    m_queue.setWhenFirstWaiting({});
}

void Dispatcher::start()
{
    m_running = true;
    wake();
}

void Dispatcher::stop()
{
    m_running = false;
    m_timer.stop();
}

void Dispatcher::wake()
{
    if (m_running && !m_timer.isActive() && m_queue.count() > 0)
        m_timer.start();
}

void Dispatcher::Timer_RecvDataTimer()
{
    m_timer.stop();
    QElapsedTimer tick;
    tick.start();
    while (m_queue.count() > 0 && tick.elapsed() < BudgetMs)
        handleOne();
    wake();
}

void Dispatcher::handleOne()
{
    using namespace Protocol;
    const std::optional<TRecvData> record = m_queue.takeFirst();
    if (!record)
        return;
    DebugLog(QStringLiteral("%1, %2").arg(record->Type_, maskSecrets(record->Datas)));
    // A UDP request still waiting when multicast took over is not served any more.
    if (record->Type_ == u"broadcast" && m_intake.multiCastEnable())
        return;
    const std::optional<QJsonObject> message = parseMessage(record->Datas);
    const QString command = message ? memberText(*message, Member::Command) : QString();
    if (command == Command::Chat || command == Command::ChatToServer)
        return;
    const QString ip = message ? memberText(*message, Member::Ip) : QString();

    // One failed message must not stop the service; the client asks again. The line names the
    // request, never its keys or passwords.
    const auto failed = [&](const QString &error) {
        DebugLog(
            QStringLiteral("Timer_RecvDataTimer : %1 from %2 failed: %3").arg(command, ip, error));
    };
    try {
        if (command == Command::QueryCdkeyList)
            m_handler.Process_Send_CdkeyList(ip);
        else
            m_handler.Process_Cdkey(record->Datas);
    } catch (const Error &error) {
        failed(error.message());
    } catch (const std::exception &error) {
        failed(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        failed(QStringLiteral("unknown error"));
    }
}
