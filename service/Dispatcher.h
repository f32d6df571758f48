#pragma once

#include <QObject>
#include <QTimer>

class MessageIntake;
class ReceiveQueue;
class RequestHandler;

// Takes one message off the receive queue every 5 ms and hands it to the request handling, on the
// main thread, in arrival order across all transports. A message whose handling fails costs only
// that message.
class Dispatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Dispatcher)

public:
    static constexpr int IntervalMs = 5;

    Dispatcher(ReceiveQueue &queue, const MessageIntake &intake, RequestHandler &handler,
               QObject *parent = nullptr);

    void start() { m_timer.start(IntervalMs); }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }

    // Handles the oldest waiting message, if any.
    void Timer_RecvDataTimer();

private:
    void handleOne();

    ReceiveQueue &m_queue;
    const MessageIntake &m_intake;
    RequestHandler &m_handler;
    QTimer m_timer; // Timer_RecvData
};
