#include "common/FileLock.h"

#include "common/Errors.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Never through a symbolic link: whoever can write the folder could otherwise make the programs
// create, lock or read a file elsewhere.
constexpr int OpenFlags = O_CLOEXEC | O_NOFOLLOW;

// A new lock file gets 0660 whatever the umask, so that every program of the group can take it;
// one that exists keeps its mode.

int openLockFile(const QByteArray &path)
{
    constexpr int Flags = O_RDWR | OpenFlags;
    for (;;) {
        const int created = ::open(path.constData(), Flags | O_CREAT | O_EXCL, 0600);
        if (created >= 0) {
            if (::fchmod(created, 0660) == 0)
                return created;
            const int reason = errno;
            ::close(created);
            errno = reason;
            return -1;
        }
        if (errno != EEXIST)
            return -1;
        const int existing = ::open(path.constData(), Flags);
        // Gone again between the two: another program's clean-up; try once more.
        if (existing >= 0 || errno != ENOENT)
            return existing;
    }
}

} // namespace

FileLock::FileLock(const QString &guardedPath, std::chrono::milliseconds timeout)
{
    const auto refused = [&](const QString &reason, bool heldByAnother = false) {
        return LockError(u"Cannot write %1: %2"_s.arg(guardedPath, reason), heldByAnother);
    };
    const QString lockPath = lockPathFor(guardedPath);
    m_handle = openLockFile(QFile::encodeName(lockPath));
    if (m_handle < 0)
        throw refused(u"cannot open the lock file %1: %2"_s.arg(lockPath, qt_error_string(errno)));

    // Polled rather than blocking, so that the wait is bounded; writers hold the lock for one
    // commit, a few milliseconds.
    const QDeadlineTimer deadline(timeout);
    std::chrono::milliseconds pause(1);
    while (::flock(m_handle, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        if ((reason != EWOULDBLOCK && reason != EINTR) || deadline.hasExpired()) {
            ::close(m_handle);
            if (reason == EWOULDBLOCK)
                throw refused(
                    u"another program has held %1 for more than %2 ms"_s.arg(lockPath).arg(
                        timeout.count()),
                    true);
            throw refused(u"cannot lock %1: %2"_s.arg(lockPath, qt_error_string(reason)));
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

void FileLock::setNote(const QByteArray &note) const
{
    // Either fails only on a broken disk, where the holder has worse troubles to tell.
    if (::ftruncate(m_handle, 0) != 0)
        return;
    [[maybe_unused]] const ssize_t written = ::pwrite(m_handle, note.constData(), note.size(), 0);
}

QByteArray FileLock::note(const QString &guardedPath, qsizetype limit)
{
    const int handle =
        ::open(QFile::encodeName(lockPathFor(guardedPath)).constData(), O_RDONLY | OpenFlags);
    if (handle < 0)
        return {};
    QByteArray text(limit, Qt::Uninitialized);
    const ssize_t size = ::pread(handle, text.data(), text.size(), 0);
    ::close(handle);
    text.truncate(std::max<ssize_t>(size, 0));
    return text;
}
