#include "common/Log.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>

namespace {

void writeLine(const QByteArray &line)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void DebugLog(const QString &text)
{
    writeLine("TavroCdkey : " + text.toUtf8() + '\n');
}

void DebugOutput(const QString &text)
{
    writeLine(text.toUtf8() + '\n');
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
