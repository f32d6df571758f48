/*
 * Drives one endpoint through opening, failing and recovering by way of the callbacks it was
 * given. start(), the retry timer and a change of interfaces all lead to tryOpening(). Success
 * ends the failure episode and resets the back-off; an Error goes to failed(), which arms the
 * timer again.
 */
#include "service/EndpointKeeper.h"

#include "common/Errors.h"
#include "common/Log.h"

using namespace Qt::StringLiterals;

EndpointKeeper::EndpointKeeper(ServiceStatus::Endpoint endpoint, ServiceStatus &status,
                               Actions actions, Backoff backoff, QObject *parent)
    : QObject(parent)
    , m_endpoint(endpoint)
    , m_status(status)
    , m_actions(std::move(actions))
    , m_backoff(backoff)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &EndpointKeeper::tryOpening);
}

void EndpointKeeper::start()
{
    m_running = true;
    tryOpening();
}

void EndpointKeeper::stop()
{
    m_running = false;
    m_retryTimer.stop();
    // Called whether or not the endpoint is open, so the action must cope with a closed one.
    m_actions.close();
    m_open = false;
    m_failingSince.invalidate();
    m_tries = 0;
    m_backoff.reset();
    m_status.noteStopped(m_endpoint);
}

void EndpointKeeper::interfacesChanged()
{
    if (!m_running)
        return;
    if (!m_open) {
        // Otherwise the pending retry would open the endpoint a second time after a success here.
        m_retryTimer.stop();
        tryOpening();
        return;
    }
    if (!m_actions.refit)
        return;
    try {
        m_actions.refit();
    } catch (const Error &error) {
        // Marked as closed, so that the retry does a full opening.
        m_open = false;
        failed(error.message());
    }
}

void EndpointKeeper::tryOpening()
{
    if (!m_running)
        return;
    ++m_tries;
    try {
        m_actions.open();
    } catch (const Error &error) {
        failed(error.message());
        return;
    }
    m_open = true;
    m_status.noteListening(m_endpoint);
    // Tries at 0, 1 and 3 s with the last succeeding are logged as 3.0 s and 3 tries.
    if (m_failingSince.isValid())
        DebugLog(u"The %1 endpoint listens again after %2 s and %3 tries"_s
                     .arg(ServiceStatus::endpointName(m_endpoint))
                     .arg(double(m_failingSince.elapsed()) / 1000, 0, 'f', 1)
                     .arg(m_tries));
    m_failingSince.invalidate();
    m_tries = 0;
    m_backoff.reset();
}

void EndpointKeeper::failed(const QString &error)
{
    m_status.noteFailed(m_endpoint, error);
    // The status gets every error, the log only the episode's first.
    if (!m_failingSince.isValid()) {
        m_failingSince.start();
        DebugLog(u"%1; tried again from %2 s, at most every %3 s"_s.arg(error)
                     .arg(std::chrono::duration<double>(m_backoff.first()).count())
                     .arg(std::chrono::duration<double>(m_backoff.longest()).count()));
    }
    m_retryTimer.start(m_backoff.next());
}
