#include "service/Dispatcher.h"

#include "common/Errors.h"
#include "common/Log.h"
#include "service/MessageIntake.h"
#include "service/Protocol.h"
#include "service/ReceiveQueue.h"
#include "service/RequestHandler.h"

#include <QElapsedTimer>

#include <algorithm>

Dispatcher::Dispatcher(ReceiveQueue &queue, const MessageIntake &intake, RequestHandler &handler,
                       QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_intake(intake)
    , m_handler(handler)
{
    m_timer.setInterval(IntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &Dispatcher::Timer_RecvDataTimer);
}

void Dispatcher::Timer_RecvDataTimer()
{
    QElapsedTimer tick;
    tick.start();
    m_timer.stop();
    handleOne();
    // The next tick comes 5 ms after this one began rather than after it ended, so that the time
    // spent handling does not lower the ceiling of 200 messages a second.
    m_timer.start(std::max(0, IntervalMs - int(tick.elapsed())));
}

void Dispatcher::handleOne()
{
    using namespace Protocol;
    const std::optional<TRecvData> record = m_queue.takeFirst();
    if (!record)
        return;
    DebugLog(QStringLiteral("%1, %2").arg(record->Type_, record->Datas));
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
