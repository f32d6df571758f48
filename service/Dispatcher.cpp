/*
 * Drains the receive queue in short timer ticks and turns each message into stored changes,
 * replies and a report. A tick passes the records through handleTogether(), which runs handle() on
 * each inside one transaction and files the replies it caused beside its record. After the commit
 * answer() sends those replies and emits the reports. A failure leads either to retryLater(),
 * which returns the records and arms a pause, or to handleOneByOne(), which finds the message at
 * fault. The running flag and the wait state have no lock, so all of this belongs on the
 * dispatcher's own thread.
 */
#include "service/Dispatcher.h"

#include "common/Errors.h"
#include "common/Log.h"
#include "service/MessageIntake.h"
#include "service/Protocol.h"
#include "service/ReceiveQueue.h"
#include "service/ReplyHold.h"
#include "service/RequestHandler.h"
#include "service/SenderLog.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The failure that escaped `work`, if one did; the store's lock apart, since nothing was tried.
template<typename Failure>
std::optional<Failure> failureOf(const std::function<void()> &work)
{
    // The kind of exception decides what happens to the messages. A LockError sets
    // storeUnavailable, so they are queued again; anything else leaves it false and can cost a
    // message its handling. The final catch keeps exceptions of unknown type from reaching the
    // event loop.
    try {
        work();
        return std::nullopt;
    } catch (const LockError &error) {
        return Failure{error.message(), true};
    } catch (const Error &error) {
        return Failure{error.message()};
    } catch (const std::exception &error) {
        return Failure{QString::fromLocal8Bit(error.what())};
    } catch (...) {
        return Failure{u"unknown error"_s};
    }
}

// One decimal, so 12340 ms gives "12.3".
QString secondsText(std::chrono::steady_clock::duration duration)
{
    return QString::number(std::chrono::duration<double>(duration).count(), 'f', 1);
}

} // namespace

Dispatcher::Dispatcher(ReceiveQueue &queue, MessageIntake &intake, RequestHandler &handler,
                       ReplyHold &replies, SenderLog &log, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_intake(intake)
    , m_handler(handler)
    , m_replies(replies)
    , m_log(log)
{
    // Single shot, so a tick never repeats by itself: wake() or retryLater() has to arm the next
    // one.
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &Dispatcher::Timer_RecvDataTimer);
    // Receive handlers may run on other threads; the timer is started on this one.
    m_queue.setWhenFirstWaiting(
        [this] { QMetaObject::invokeMethod(this, &Dispatcher::wake, Qt::AutoConnection); });
}

Dispatcher::~Dispatcher()
{
    // The callback captures this, and the queue is merely referenced here and may live longer.
    m_queue.setWhenFirstWaiting({});
}

void Dispatcher::start()
{
    m_running = true;
    // A wake() that came while m_running was false did nothing, so messages already waiting are
    // picked up here.
    wake();
}

void Dispatcher::stop()
{
    m_running = false;
    m_timer.stop();
}

void Dispatcher::wake()
{
    // An active timer is left alone. During a back-off this keeps a new arrival from cutting the
    // pause short.
    if (m_running && !m_timer.isActive() && m_queue.count() > 0)
        m_timer.start(0);
}

void Dispatcher::Timer_RecvDataTimer()
{
    // Matters when the method is called directly: a timer still armed would make the wake() at the
    // end do nothing.
    m_timer.stop();
    // A pass locks List.ini: not for nothing.
    if (m_queue.count() == 0)
        return;
    ++m_passes;
    QElapsedTimer tick;
    tick.start();
    std::vector<Handled> pass;
    // The budget is checked between messages, never within one. A message begun after 3 ms runs to
    // its end, even if that takes 20 ms, and then the next call gives nothing and the transaction
    // commits.
    const std::optional<Failure> failure = handleTogether(
        [&]() -> std::optional<TRecvData> {
            return tick.elapsed() < BudgetMs ? m_queue.takeFirst() : std::nullopt;
        },
        pass);
    // Without the lock, or with nothing taken, no message can be blamed, so all records go back
    // instead of being tried singly.
    if (failure && (failure->storeUnavailable || pass.empty())) {
        std::vector<TRecvData> records;
        records.reserve(pass.size());
        for (Handled &handled : pass)
            records.push_back(std::move(handled.record));
        retryLater(*failure, std::move(records));
        return;
    }
    // Also reached after a failure: the transaction got as far as taking a message, so the wait
    // for the store is over.
    noteStoreAnswers();
    // A message that failed alone already had its own transaction, so a second try is spared and
    // it is just logged. When handleOneByOne() returns false, retryLater() has already seen to the
    // next try.
    if (!failure)
        answer(pass);
    else if (pass.size() == 1)
        logFailure(pass.front().record, failure->message);
    else if (!handleOneByOne(std::move(pass), failure->message))
        return;
    wake();
}

std::optional<Dispatcher::Failure> Dispatcher::handleTogether(const Source &next,
                                                              std::vector<Handled> &handled)
{
    // Holding starts before the first message and ends when this method returns, after the commit
    // or the failure. Replies sent during handling therefore cannot leave early.
    m_replies.hold();
    const auto passOnAgain = qScopeGuard([this] { m_replies.stop(); });
    return failureOf<Failure>([&] {
        m_handler.transaction([&] {
            while (std::optional<TRecvData> record = next()) {
                // Listed before it is handled: if handle() throws, the caller still finds the
                // record here, to put it back or to name it in the log.
                handled.push_back({std::move(*record), {}, {}});
                handled.back().request = handle(handled.back().record);
                // Taken after each message, so that replies are not credited to the next one.
                handled.back().replies = m_replies.takeHeld();
            }
        });
    });
}

bool Dispatcher::handleOneByOne(std::vector<Handled> pass, const QString &failure)
{
    // Nothing of the pass was kept or answered: each message gets its own transaction, so the
    // one at fault fails alone.
    DebugLog(
        u"Timer_RecvDataTimer : %1 messages are handled again one by one: %2"_s.arg(pass.size())
            .arg(failure));
    // With three messages of which the second fails, the first and third are committed and
    // answered, and the second is logged.
    for (std::size_t i = 0; i < pass.size(); ++i) {
        std::optional<TRecvData> record = std::move(pass[i].record);
        std::vector<Handled> one;
        // The source gives its record once; the exchange leaves nullopt behind, which ends the
        // loop in handleTogether().
        const std::optional<Failure> failed =
            handleTogether([&] { return std::exchange(record, std::nullopt); }, one);
        if (failed && (failed->storeUnavailable || one.empty())) {
            std::vector<TRecvData> rest;
            rest.reserve(pass.size() - i);
            // If the transaction failed before asking for the message, it is still in `record`;
            // otherwise it was moved into `one`. Earlier messages are settled and must not go
            // back: with five messages and the store lost at i = 2, records 2, 3 and 4 return in
            // that order.
            rest.push_back(one.empty() ? std::move(*record) : std::move(one.front().record));
            for (std::size_t j = i + 1; j < pass.size(); ++j)
                rest.push_back(std::move(pass[j].record));
            retryLater(*failed, std::move(rest));
            return false;
        }
        if (failed)
            logFailure(one.front().record, failed->message);
        else
            answer(one);
    }
    return true;
}

std::optional<ServiceStatus::Request> Dispatcher::handle(const TRecvData &record)
{
    using namespace Protocol;
    // The sender's log budget is asked, and so used up, at debug level only.
    const bool steps = isDebugLevel();
    const bool heard = steps && m_log.allow(record.ip);
    if (heard)
        DebugLog(u"%1, %2"_s.arg(record.typeTag(), maskSecrets(record.Datas)));
    // Past its sender's share of the log, the store's lines about it are left out too.
    const LogSilence silence(steps && !heard);
    // A UDP request still waiting when its PC spoke multicast is a duplicate of what it sent
    // there.
    if (record.Type_ == ServiceStatus::Endpoint::Udp && m_intake.multiCastEnable(record.ip)) {
        m_intake.dropped().note(DroppedMessages::Reason::UdpAfterMulticast);
        return std::nullopt;
    }
    if (record.command == Command::Chat || record.command == Command::ChatToServer)
        return std::nullopt;
    QString outcome = record.command == Command::QueryCdkeyList
                          ? m_handler.Process_Send_CdkeyList(record)
                          : m_handler.Process_Cdkey(record);
    // The duration stays unset here; answer() fills it in once the replies are out.
    return ServiceStatus::Request{QDateTime::currentDateTimeUtc(), record.ip, record.command,
                                  record.game, std::move(outcome)};
}

void Dispatcher::answer(std::vector<Handled> &handled)
{
    // The changes are already committed, so a reply that cannot be sent is logged and the
    // remaining ones still go out.
    for (Handled &h : handled) {
        for (const Reply &reply : h.replies) {
            if (const std::optional<Failure> failure =
                    failureOf<Failure>([&] { m_replies.next().answer(reply); }))
                logFailure(h.record, failure->message);
        }
        if (h.request)
            h.request->duration = std::chrono::steady_clock::now() - h.record.received;
    }
    // Only once every reply of the pass has left: what is told of the requests (their log lines
    // among it) delays none.
    for (Handled &h : handled) {
        if (h.request)
            Q_EMIT requestHandled(*h.request);
    }
}

void Dispatcher::retryLater(const Failure &failure, std::vector<TRecvData> records)
{
    m_queue.putBack(std::move(records));
    // Counted after the records are back, and kept as a maximum: if 3 wait at the first try and 7
    // at the second, 7 is reported.
    m_messagesWaiting = std::max(m_messagesWaiting, m_queue.count());
    // Later failures of the same wait skip this, so they neither log again nor shorten the
    // back-off.
    if (!m_waitingSince) {
        m_waitingSince = std::chrono::steady_clock::now();
        m_retry.reset();
        DebugLog(u"Timer_RecvDataTimer : %1 messages wait, the store cannot be used: "
                 "%2; tried again from %3 ms, at most every %4 ms"_s.arg(m_queue.count())
                     .arg(failure.message)
                     .arg(m_retry.first().count())
                     .arg(m_retry.longest().count()));
    }
    // The pause is drawn even while stopped, but the timer is armed only when running; start()
    // resumes otherwise.
    const Backoff::Duration pause = m_retry.next();
    if (m_running)
        m_timer.start(pause);
}

void Dispatcher::noteStoreAnswers()
{
    if (!m_waitingSince)
        return;
    // The exchange clears the start time, so the next failure opens a new wait with its own log
    // line.
    const auto waited = std::chrono::steady_clock::now() - *std::exchange(m_waitingSince, {});
    const QString line = u"Timer_RecvDataTimer : the store answers again after %1 s; %2 messages "
                         "waited"_s.arg(secondsText(waited))
                             .arg(std::exchange(m_messagesWaiting, 0));
    DebugLog(waited > LongWait ? u"Warning: "_s + line : line);
    Q_EMIT storeWaited(std::chrono::duration<double>(waited).count());
}

void Dispatcher::logFailure(const TRecvData &record, const QString &error)
{
    // One failed message must not stop the service; the client asks again. The line names the
    // request, never its keys or passwords.
    DebugLog(
        u"Timer_RecvDataTimer : %1 from %2 failed: %3"_s.arg(record.command, record.ip, error));
}
