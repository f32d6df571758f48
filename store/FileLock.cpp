#include "store/FileLock.h"

#include "common/Errors.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::FileLock(const QString &guardedPath, std::chrono::milliseconds timeout)
{
    const auto refused = [&](const QString &reason) {
        return LockError(QStringLiteral("Cannot write %1: %2").arg(guardedPath, reason));
    };
    const QString lockPath = lockPathFor(guardedPath);
    m_handle = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_handle < 0)
        throw refused(QStringLiteral("cannot open the lock file %1: %2")
                          .arg(lockPath, qt_error_string(errno)));

    // Polled rather than blocking, so that the wait is bounded; writers hold the lock for one
    // commit, a few milliseconds.
    const QDeadlineTimer deadline(timeout);
    std::chrono::milliseconds pause(1);
    while (::flock(m_handle, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        if ((reason != EWOULDBLOCK && reason != EINTR) || deadline.hasExpired()) {
            ::close(m_handle);
            throw refused(
                reason == EWOULDBLOCK
                    ? QStringLiteral("another program has held %1 for more than %2 ms")
                          .arg(lockPath)
                          .arg(timeout.count())
                    : QStringLiteral("cannot lock %1: %2").arg(lockPath, qt_error_string(reason)));
        }
        QThread::msleep(ulong(pause.count()));
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
}

FileLock::~FileLock()
{
    // Closing the last handle of the open file releases the lock.
    ::close(m_handle);
}
