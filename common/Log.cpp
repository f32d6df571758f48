#include "common/Log.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Standard error, written through at once or, once buffered, gathered and written by a thread of
// its own within FlushDelay, at once when much has gathered, and at exit.
class LogWriter final
{
public:
    static constexpr std::chrono::seconds FlushDelay{1};
    static constexpr qsizetype MaxGathered = 64 * 1024;

    static LogWriter &instance()
    {
        // Never destroyed: lines may still come from destructors of other statics.
        static auto *writer = new LogWriter;
        return *writer;
    }

    void write(const QByteArray &line)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_buffered) {
            writeOut(line);
            return;
        }
        const bool first = m_gathered.isEmpty();
        m_gathered += line;
        if (m_gathered.size() >= MaxGathered)
            writeOut(std::exchange(m_gathered, {}));
        else if (first)
            m_gatheringBegan.notify_one();
    }

    void flush()
    {
        const std::lock_guard lock(m_mutex);
        writeOut(std::exchange(m_gathered, {}));
    }

    void setBuffered()
    {
        const std::lock_guard lock(m_mutex);
        if (m_buffered)
            return;
        m_buffered = true;
        std::thread([this] { run(); }).detach();
        std::atexit([] {
            LogWriter &writer = instance();
            const std::lock_guard writerLock(writer.m_mutex);
            writeOut(std::exchange(writer.m_gathered, {}));
            // What comes after the exit began is written at once.
            writer.m_buffered = false;
        });
    }

private:
    LogWriter() = default;

    // Sleeps while nothing waits, so that an idle process is not woken.
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_gatheringBegan.wait(lock, [this] { return !m_gathered.isEmpty(); });
            m_gatheringBegan.wait_for(lock, FlushDelay, [] { return false; });
            writeOut(std::exchange(m_gathered, {}));
        }
    }

    // Called with the mutex held, so that lines never interleave or change order.
    static void writeOut(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }

    std::mutex m_mutex;
    std::condition_variable m_gatheringBegan;
    QByteArray m_gathered;
    bool m_buffered = false;
};

} // namespace

namespace {

thread_local bool t_silent = false;
std::atomic<LogLevel> g_level = LogLevel::Info;

} // namespace

void setLogLevel(LogLevel level)
{
    g_level.store(level, std::memory_order_relaxed);
}

bool isDebugLevel()
{
    return g_level.load(std::memory_order_relaxed) == LogLevel::Debug;
}

std::optional<LogLevel> parseLogLevel(QStringView text)
{
    for (const LogLevel level : {LogLevel::Info, LogLevel::Debug}) {
        if (text.trimmed().compare(logLevelName(level), Qt::CaseInsensitive) == 0)
            return level;
    }
    return std::nullopt;
}

QString logLevelName(LogLevel level)
{
    return level == LogLevel::Debug ? u"debug"_s : u"info"_s;
}

LogSilence::LogSilence(bool silent)
    : m_before(t_silent)
{
    t_silent = m_before || silent;
}

LogSilence::~LogSilence()
{
    t_silent = m_before;
}

void DebugLog(const QString &text)
{
    if (t_silent)
        return;
    LogWriter::instance().write("TavroCdkey : " + text.toUtf8() + '\n');
}

void DebugOutput(const QString &text)
{
    LogWriter::instance().write(text.toUtf8() + '\n');
}

void setLogBuffered()
{
    LogWriter::instance().setBuffered();
}

void flushLog()
{
    LogWriter::instance().flush();
}

QString boolText(bool value)
{
    return value ? u"True"_s : u"False"_s;
}
