#include "common/Log.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>

void DebugLog(const QString &text)
{
    const QByteArray line = "TavroCdkey : " + text.toUtf8() + '\n';
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
