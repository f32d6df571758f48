#pragma once

#include "service/ServiceStatus.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class MessageIntake;
class ReceiveQueue;
class ReplyHold;
class RequestHandler;
struct TRecvData;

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
class Dispatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Dispatcher)

public:
    static constexpr int BudgetMs = 4;

    // `replies` is the sink `handler` sends to.
    Dispatcher(ReceiveQueue &queue, MessageIntake &intake, RequestHandler &handler,
               ReplyHold &replies, QObject *parent = nullptr);
    ~Dispatcher() override;

    void start();
    void stop();
    // Whether a tick is due: messages wait while the dispatcher runs.
    bool isActive() const { return m_timer.isActive(); }

    // Handles the waiting messages, oldest first, within the time budget.
    void Timer_RecvDataTimer();

Q_SIGNALS:
    // A client message was handled, its changes kept and its replies sent. Chat and messages that
    // are dropped unhandled are no requests.
    void requestHandled(const ServiceStatus::Request &request);

private:
    void wake();
    // Takes and handles messages within the time budget as one transaction, keeping each one's
    // replies and the requests among them. Returns the error when a message or the commit
    // failed; `taken` lists what was taken from the queue either way.
    std::optional<QString>
    handleTogether(std::vector<TRecvData> &taken, std::vector<QStringList> &replies,
                   std::vector<std::optional<ServiceStatus::Request>> &requests);
    // The request it was, if it was one.
    std::optional<ServiceStatus::Request> handle(const TRecvData &record);
    // Runs `work`; an error that escapes it is logged for `record` and goes no further.
    void guarded(const TRecvData &record, const std::function<void()> &work);
    void logFailure(const TRecvData &record, const QString &error);
    // Reports the request, timed from its arrival to now.
    void noteHandled(const TRecvData &record, ServiceStatus::Request request);

    ReceiveQueue &m_queue;
    MessageIntake &m_intake;
    RequestHandler &m_handler;
    ReplyHold &m_replies;
    QTimer m_timer; // Timer_RecvData
    bool m_running = false;
};
