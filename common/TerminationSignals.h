#pragma once

#include <QObject>

#include <memory>

class SignalPipe;

// Turns SIGINT and SIGTERM into a Qt signal on the thread that owns this object, so that the
// program ends through its normal shutdown instead of dying in the middle of a write.
// One instance per process; the default handlers come back when it is destroyed.
class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    std::unique_ptr<SignalPipe> m_pipe;
};

// Turns SIGHUP, which a closed terminal or `systemctl reload` sends and which would end the
// process, into a Qt signal on the thread that owns this object: a server re-reads what it can
// and goes on. One instance per process; the default handler comes back when it is destroyed.
class HangupSignal final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HangupSignal)

public:
    explicit HangupSignal(QObject *parent = nullptr);
    ~HangupSignal() override;

Q_SIGNALS:
    void received();

private:
    std::unique_ptr<SignalPipe> m_pipe;
};
