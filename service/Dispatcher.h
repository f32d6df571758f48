#pragma once

#include <QObject>
#include <QTimer>

class MessageIntake;
class ReceiveQueue;
class RequestHandler;

// Hands the messages of the receive queue to the request handling, on the main thread, in arrival
// order across all transports. A tick handles messages until the queue is empty or its time budget
// is spent, so the handling rate is not bounded by the tick; while a backlog remains the next tick
// follows as soon as the event loop has looked at the sockets. The timer runs only while messages
// wait, so an idle server sleeps. A message whose handling fails costs only that message.
class Dispatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Dispatcher)

public:
    static constexpr int BudgetMs = 4;

    Dispatcher(ReceiveQueue &queue, const MessageIntake &intake, RequestHandler &handler,
               QObject *parent = nullptr);
    ~Dispatcher() override;

    void start();
    void stop();
    // Whether a tick is due: messages wait while the dispatcher runs.
    bool isActive() const { return m_timer.isActive(); }

    // Handles the waiting messages, oldest first, within the time budget.
    void Timer_RecvDataTimer();

private:
    void wake();
    void handleOne();

    ReceiveQueue &m_queue;
    const MessageIntake &m_intake;
    RequestHandler &m_handler;
    QTimer m_timer; // Timer_RecvData
    bool m_running = false;
};
