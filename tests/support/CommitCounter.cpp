/*
 * Watches a folder through a non-blocking inotify descriptor and, when asked, drains the queued
 * events into a running total that is never reset.
 */
#include "CommitCounter.h"

#include <QFile>

#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

CommitCounter::CommitCounter(const QString &folder)
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd < 0
        || ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                               IN_MOVED_TO | IN_CLOSE_WRITE)
               < 0)
        qFatal("CommitCounter: cannot watch %s", qPrintable(folder));
}

CommitCounter::~CommitCounter()
{
    ::close(m_fd);
}

int CommitCounter::commits()
{
    char buffer[4096];
    // Once the queue is empty, read fails instead of blocking, which ends the loop.
    for (ssize_t size; (size = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < size;) {
            inotify_event event;
            // Copied out because an event may start at an unaligned offset.
            std::memcpy(&event, buffer + at, sizeof event);
            const char *name = buffer + at + sizeof event;
            if (event.len > 0 && qstrcmp(name, "List.ini") == 0)
                ++m_commits;
            at += ssize_t(sizeof event + event.len);
        }
    }
    return m_commits;
}
