/*
 * Carries Unix signals into Qt's event loop. Each public class owns a SignalPipe for its signals;
 * the handler writes the signal number as one byte, the notifier wakes the owner's thread, and the
 * callback there emits the Qt signal. Nothing is delivered until that thread runs its event loop.
 * The handler finds its socket through a static table, because a signal handler receives no object
 * pointer.
 */
#include "common/TerminationSignals.h"

#include <QList>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

// The handler of a few signals writes each one's number into a socket pair, which a notifier
// reads on the owner's thread: only async-signal-safe calls happen in between.
class SignalPipe final
{
public:
    SignalPipe(QList<int> signalNumbers, QObject *owner, std::function<void(int)> deliver);
    ~SignalPipe();
    Q_DISABLE_COPY_MOVE(SignalPipe)

private:
    static void onSignal(int signalNumber);
    void setHandler(void (*handler)(int));

    static bool handles(int signalNumber);

    // The pair's end the handler writes to, for each signal it handles.
    static inline std::array<std::atomic<int>, NSIG> s_writeEnds{};

    QList<int> m_signals;
    int m_pair[2] = {-1, -1}; // written, read
    QSocketNotifier *m_notifier = nullptr;
};

SignalPipe::SignalPipe(QList<int> signalNumbers, QObject *owner, std::function<void(int)> deliver)
    : m_signals(std::move(signalNumbers))
{
    // The write end is made non-blocking below, because a handler that waited on a full socket
    // could stall the very thread that has to empty it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pair) != 0)
        qFatal("SignalPipe: socketpair failed");
    ::fcntl(m_pair[0], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_pair[1], QSocketNotifier::Read, owner);
    QObject::connect(m_notifier, &QSocketNotifier::activated, owner,
                     [this, deliver = std::move(deliver)] {
                         unsigned char byte = 0;
                         // One byte per activation is enough: the notifier fires again while more
                         // bytes wait.
                         if (::read(m_pair[1], &byte, 1) == 1)
                             deliver(byte);
                     });
    for (const int signalNumber : m_signals) {
        Q_ASSERT(!handles(signalNumber)); // one object per signal at a time
        // Filled in before the handler is installed; an unset entry is 0, which is itself a valid
        // descriptor number.
        s_writeEnds[signalNumber] = m_pair[0];
    }
    setHandler(onSignal);
}

SignalPipe::~SignalPipe()
{
    // The order matters: first no handler may write to the pair, then the notifier stops watching
    // it, and only then are the descriptors closed, as their numbers can be reused.
    setHandler(SIG_DFL);
    delete m_notifier;
    ::close(m_pair[0]);
    ::close(m_pair[1]);
}

void SignalPipe::onSignal(int signalNumber)
{
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(s_writeEnds[signalNumber], &byte, 1);
}

bool SignalPipe::handles(int signalNumber)
{
    struct sigaction current = {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == onSignal;
}

void SignalPipe::setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Lets system calls that a signal interrupts resume, where the system supports it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : m_signals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
    , m_pipe(
          std::make_unique<SignalPipe>(QList<int>{SIGINT, SIGTERM}, this,
                                       [this](int signalNumber) { Q_EMIT received(signalNumber); }))
{}

TerminationSignals::~TerminationSignals() = default;

HangupSignal::HangupSignal(QObject *parent)
    : QObject(parent)
    , m_pipe(std::make_unique<SignalPipe>(QList<int>{SIGHUP}, this,
                                          [this](int) { Q_EMIT received(); }))
{}

HangupSignal::~HangupSignal() = default;
