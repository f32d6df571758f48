#include "updater/ServerProcesses.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray upperAscii(QByteArray text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return text;
}

} // namespace

QList<ServerProcesses::Running> ServerProcesses::list()
{
    QList<Running> running;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QByteArray link = QFile::encodeName(u"/proc/%1/exe"_s.arg(entry));
        QByteArray program(PATH_MAX, Qt::Uninitialized);
        const ssize_t size = ::readlink(link.constData(), program.data(), size_t(program.size()));
        if (size > 0) {
            program.truncate(size);
            running.append({pid, program});
        }
    }
    return running;
}

bool ServerProcesses::matches(const QByteArray &program, const QString &name)
{
    const QByteArray wanted = upperAscii(QFile::encodeName(name));
    const QByteArray whole = upperAscii(program);
    return whole == wanted || whole.mid(whole.lastIndexOf('/') + 1) == wanted;
}

void ServerProcesses::end(const QString &name, std::chrono::milliseconds limit)
{
    const qint64 self = ::getpid();
    const auto start = std::chrono::steady_clock::now();
    // No pause between passes: a killed process is gone almost at once.
    do {
        bool found = false;
        for (const Running &process : list()) {
            if (process.pid != self && matches(process.program, name)) {
                ::kill(pid_t(process.pid), SIGKILL);
                found = true;
            }
        }
        if (!found)
            return;
    } while (std::chrono::steady_clock::now() - start <= limit);
}
