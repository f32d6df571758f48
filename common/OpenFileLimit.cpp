/*
 * Lifts the soft limit on open descriptors as far as an unprivileged process may, and reports a
 * failure as text, not an exception, so the caller decides whether to go on.
 */
#include "common/OpenFileLimit.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

QString raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return u"Open files: the limit cannot be read: %1"_s.arg(
            QString::fromLocal8Bit(std::strerror(errno)));
    if (limit.rlim_cur < limit.rlim_max) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        // A refused call leaves the old limit in force, hence the message gives `before`, not the
        // overwritten rlim_cur.
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return u"Open files: up to %1; raising it to %2 failed: %3"_s.arg(before)
                .arg(limit.rlim_max)
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return limit.rlim_cur == RLIM_INFINITY ? u"Open files: no limit"_s
                                           : u"Open files: up to %1"_s.arg(limit.rlim_cur);
}
