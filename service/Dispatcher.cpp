#include "service/Dispatcher.h"

#include "common/Errors.h"
#include "common/Log.h"
#include "service/MessageIntake.h"
#include "service/Protocol.h"
#include "service/ReceiveQueue.h"
#include "service/ReplyHold.h"
#include "service/RequestHandler.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace {

// The error that escaped `work`, if one did.
std::optional<QString> failureOf(const std::function<void()> &work)
{
    try {
        work();
        return std::nullopt;
    } catch (const Error &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

Dispatcher::Dispatcher(ReceiveQueue &queue, MessageIntake &intake, RequestHandler &handler,
                       ReplyHold &replies, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_intake(intake)
    , m_handler(handler)
    , m_replies(replies)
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
    // A pass locks List.ini: not for nothing.
    if (m_queue.count() == 0)
        return;
    std::vector<TRecvData> taken;
    std::vector<QStringList> replies;
    std::vector<std::optional<ServiceStatus::Request>> requests;
    const std::optional<QString> failure = handleTogether(taken, replies, requests);
    if (!failure) {
        for (size_t i = 0; i < taken.size(); ++i) {
            for (const QString &reply : std::as_const(replies[i]))
                guarded(taken[i], [&] { m_replies.next().Process_Ack_CdkeyInfo(reply); });
            if (requests[i])
                noteHandled(taken[i], std::move(*requests[i]));
        }
    } else if (taken.size() == 1) {
        logFailure(taken.front(), *failure);
    } else {
        // Nothing of the pass was kept or answered: each message gets its own transaction, so
        // the one at fault fails alone.
        DebugLog(
            QStringLiteral("Timer_RecvDataTimer : %1 messages are handled again one by one: %2")
                .arg(taken.size())
                .arg(*failure));
        for (const TRecvData &record : taken) {
            guarded(record, [&] {
                if (std::optional<ServiceStatus::Request> request = handle(record))
                    noteHandled(record, std::move(*request));
            });
        }
    }
    wake();
}

std::optional<QString>
Dispatcher::handleTogether(std::vector<TRecvData> &taken, std::vector<QStringList> &replies,
                           std::vector<std::optional<ServiceStatus::Request>> &requests)
{
    QElapsedTimer tick;
    tick.start();
    m_replies.hold();
    const auto passOnAgain = qScopeGuard([this] { m_replies.stop(); });
    return failureOf([&] {
        m_handler.transaction([&] {
            while (tick.elapsed() < BudgetMs) {
                std::optional<TRecvData> record = m_queue.takeFirst();
                if (!record)
                    break;
                taken.push_back(std::move(*record));
                requests.push_back(handle(taken.back()));
                replies.push_back(m_replies.takeHeld());
            }
        });
    });
}

std::optional<ServiceStatus::Request> Dispatcher::handle(const TRecvData &record)
{
    using namespace Protocol;
    DebugLog(QStringLiteral("%1, %2").arg(record.Type_, maskSecrets(record.Datas)));
    // A UDP request still waiting when multicast took over is not served any more.
    if (record.Type_ == u"broadcast" && m_intake.multiCastEnable()) {
        m_intake.dropped().note(DroppedMessages::Reason::UdpAfterMulticast);
        return std::nullopt;
    }
    const std::optional<QJsonObject> message = parseMessage(record.Datas);
    if (!message)
        return std::nullopt;
    const QString command = memberText(*message, Member::Command);
    if (command == Command::Chat || command == Command::ChatToServer)
        return std::nullopt;
    const QString ip = memberText(*message, Member::Ip);
    if (command == Command::QueryCdkeyList)
        m_handler.Process_Send_CdkeyList(ip);
    else
        m_handler.Process_Cdkey(record.Datas);
    return ServiceStatus::Request{QDateTime::currentDateTimeUtc(), ip, command,
                                  memberText(*message, Member::Game)};
}

void Dispatcher::noteHandled(const TRecvData &record, ServiceStatus::Request request)
{
    request.duration = std::chrono::steady_clock::now() - record.received;
    Q_EMIT requestHandled(request);
}

void Dispatcher::guarded(const TRecvData &record, const std::function<void()> &work)
{
    if (const std::optional<QString> failure = failureOf(work))
        logFailure(record, *failure);
}

void Dispatcher::logFailure(const TRecvData &record, const QString &error)
{
    using namespace Protocol;
    // One failed message must not stop the service; the client asks again. The line names the
    // request, never its keys or passwords.
    const std::optional<QJsonObject> message = parseMessage(record.Datas);
    const QString command = message ? memberText(*message, Member::Command) : QString();
    const QString ip = message ? memberText(*message, Member::Ip) : QString();
    DebugLog(QStringLiteral("Timer_RecvDataTimer : %1 from %2 failed: %3").arg(command, ip, error));
}
