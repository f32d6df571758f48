#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// One diagnostic line on standard error, prefixed "TavroCdkey : ". Safe from any thread; lines of
// concurrent callers never interleave. Never pass a password or a clear CD key.
void DebugLog(const QString &text);

// How much the log says. Info, the default: one line per request, and every warning, error and
// event of the service. Debug: each step of the handling of every message too.
enum class LogLevel { Info, Debug };

// The level from now on. Safe from any thread.
void setLogLevel(LogLevel level);
// Whether the steps are logged: one load, so a step line is built only when it is, and the
// request path pays nothing for it at the info level.
bool isDebugLevel();
// "info" or "debug", in any case, as settings write it; nothing for any other text.
std::optional<LogLevel> parseLogLevel(QStringView text);
QString logLevelName(LogLevel level);

// While one lives on a thread and says so, DebugLog writes nothing on that thread: the handling
// of a message whose sender has used up its share of the log stays silent in every floor it
// passes through. They nest.
class LogSilence final
{
public:
    explicit LogSilence(bool silent);
    ~LogSilence();
    Q_DISABLE_COPY_MOVE(LogSilence)

private:
    bool m_before;
};

// One line on standard error as it is, without the prefix: for the few lines that are written
// straight to the debugger output. The same rules as DebugLog.
void DebugOutput(const QString &text);

// From now on, lines gather in memory and reach standard error in larger writes: within a second,
// at once when much has gathered, and at exit. For the server, whose request path must not wait
// for a write per line. Until then every line is written at once.
void setLogBuffered();
// Writes the lines gathered so far now.
void flushLog();

// A flag as log lines write it: "True" or "False".
QString boolText(bool value);
