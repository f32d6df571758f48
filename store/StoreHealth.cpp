#include "store/StoreHealth.h"

#include "common/FileLock.h"
#include "common/Log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Why `path` cannot be read; empty when it can or is simply missing.
QString readFailure(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? QString() : qt_error_string(errno);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString() : file.errorString();
}

// The test the kernel makes when the file is opened for writing, without opening it: an open for
// writing, even one that writes nothing, wakes whoever watches the file.
QString writeFailure(const QString &path)
{
    if (!QFileInfo::exists(path) || ::access(QFile::encodeName(path).constData(), W_OK) == 0)
        return {};
    return qt_error_string(errno);
}

} // namespace

StoreHealth::StoreHealth(QString listPath, QString settingsPath, QObject *parent)
    : QObject(parent)
    , m_listPath(std::move(listPath))
    , m_settingsPath(std::move(settingsPath))
{}

QStringList StoreHealth::check()
{
    struct Look
    {
        QString verb; // "read" or "write"
        QString path;
        QString failure;
        QString meanwhile; // what the service does until it can
    };
    const QString answeredNone = u"queries are answered \"none\" until it can"_s;
    const QString failing = u"hand-outs and releases fail until it can"_s;
    const QString lock = FileLock::lockPathFor(m_listPath);
    const std::array<Look, 4> looks{{
        {u"read"_s, m_settingsPath, readFailure(m_settingsPath), answeredNone},
        {u"read"_s, m_listPath, readFailure(m_listPath), answeredNone},
        {u"write"_s, m_listPath, writeFailure(m_listPath), failing},
        {u"write"_s, lock, writeFailure(lock), failing},
    }};
    QStringList problems;
    for (const Look &look : looks) {
        const QString problem = u"cannot %1 %2"_s.arg(look.verb, look.path);
        const bool was =
            std::any_of(m_problems.cbegin(), m_problems.cend(),
                        [&](const QString &before) { return before.startsWith(problem + u':'); });
        if (!look.failure.isEmpty()) {
            problems.append(problem + u": " + look.failure);
            if (!m_problems.contains(problems.last()))
                DebugLog(u"Store : %1; %2"_s.arg(problems.last(), look.meanwhile));
        } else if (was) {
            DebugLog(u"Store : %1 can be %2 again"_s.arg(
                look.path, look.verb == u"read"_s ? u"read"_s : u"written"_s));
        }
    }
    if (problems != m_problems) {
        m_problems = problems;
        Q_EMIT changed(m_problems);
    }
    return m_problems;
}
