#include "common/OpenFileLimit.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

QString raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return QStringLiteral("Open files: the limit cannot be read: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (limit.rlim_cur < limit.rlim_max) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return QStringLiteral("Open files: up to %1; raising it to %2 failed: %3")
                .arg(before)
                .arg(limit.rlim_max)
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return limit.rlim_cur == RLIM_INFINITY
               ? QStringLiteral("Open files: no limit")
               : QStringLiteral("Open files: up to %1").arg(limit.rlim_cur);
}
