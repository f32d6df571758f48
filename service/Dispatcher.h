#pragma once

#include "common/Backoff.h"
#include "service/ReceiveQueue.h"
#include "service/Reply.h"
#include "service/ServiceStatus.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class MessageIntake;
class ReplyHold;
class RequestHandler;
class SenderLog;

// Hands the messages of the receive queue to the request handling, on the main thread, in arrival
// order across all transports. A tick handles messages until the queue is empty or its time budget
// is spent, so the handling rate is not bounded by the tick; while a backlog remains the next tick
// follows as soon as the event loop has looked at the sockets. The timer runs only while messages
// wait, so an idle server sleeps.
//
// The messages of one tick are committed together, and their replies leave in order once that
// commit is on disk: one disk sync serves a whole burst, and no reply announces what a crash could
// undo. When a message or the commit fails, nothing of the tick was kept or answered, and its
// messages are handled again one by one, so that a failure costs only the message it belongs to.
// Each request is reported once it is kept, so one handled again is not counted twice.
//
// The dispatcher never waits for the store: while List.ini's lock is held by another program (or
// cannot be taken at all), and whenever a tick could not take a single message, the messages go
// back to the front of the queue and the next try follows after a back-off, 10 ms doubling to
// 500 ms, while the endpoints and timers go on. Such a wait is logged when it starts and when it
// ends.
class Dispatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Dispatcher)

public:
    static constexpr int BudgetMs = 4;
    static constexpr std::chrono::milliseconds FirstRetry{10};
    static constexpr std::chrono::milliseconds LongestRetry{500};
    // A wait for the store longer than this is logged as a warning.
    static constexpr std::chrono::seconds LongWait{10};

    // `replies` is the sink `handler` sends to; a request's replies go back the way it came.
    // `log` budgets the lines about each sender.
    Dispatcher(ReceiveQueue &queue, MessageIntake &intake, RequestHandler &handler,
               ReplyHold &replies, SenderLog &log, QObject *parent = nullptr);
    ~Dispatcher() override;

    void start();
    void stop();
    // Whether a tick is due: messages wait while the dispatcher runs.
    bool isActive() const { return m_timer.isActive(); }
    // The ticks that looked at the queue since the start: the dispatcher's own work.
    quint64 passes() const { return m_passes; }

    // Handles the waiting messages, oldest first, within the time budget.
    void Timer_RecvDataTimer();

Q_SIGNALS:
    // A client message was handled, its changes kept and its replies sent. Chat and messages that
    // are dropped unhandled are no requests.
    void requestHandled(const ServiceStatus::Request &request);
    // The store could be used again after a wait of `seconds`.
    void storeWaited(double seconds);

private:
    struct Handled
    {
        TRecvData record;
        std::vector<Reply> replies;
        std::optional<ServiceStatus::Request> request;
    };
    struct Failure
    {
        QString message;
        bool storeUnavailable = false; // the lock could not be taken: nothing was tried
    };
    using Source = std::function<std::optional<TRecvData>()>;

    void wake();
    // Takes and handles the messages `next` gives as one transaction, keeping each one's replies
    // and request. Returns the failure when a message or the commit failed; `handled` lists what
    // was taken either way.
    std::optional<Failure> handleTogether(const Source &next, std::vector<Handled> &handled);
    // Each in a transaction of its own, after a pass failed. False when the store could not be
    // used: the rest went back to the queue.
    bool handleOneByOne(std::vector<Handled> pass, const QString &failure);
    // The request it was, if it was one.
    std::optional<ServiceStatus::Request> handle(const TRecvData &record);
    // Sends the replies of what was handled, then reports its requests, each timed from its
    // arrival to its replies sent.
    void answer(std::vector<Handled> &handled);
    // Puts the records back in front of the queue and tries again after the next back-off.
    void retryLater(const Failure &failure, std::vector<TRecvData> records);
    // Ends a wait for the store, if one was on.
    void noteStoreAnswers();
    void logFailure(const TRecvData &record, const QString &error);

    ReceiveQueue &m_queue;
    MessageIntake &m_intake;
    RequestHandler &m_handler;
    ReplyHold &m_replies;
    SenderLog &m_log;
    QTimer m_timer; // Timer_RecvData: its ticks run Timer_RecvDataTimer()
    bool m_running = false;
    quint64 m_passes = 0;
    // Since when the store could not be used, and the back-off of the moment.
    std::optional<std::chrono::steady_clock::time_point> m_waitingSince;
    Backoff m_retry{FirstRetry, LongestRetry};
    std::size_t m_messagesWaiting = 0; // the most that waited at once
};
