/*
 * Finds, ends and starts server processes through /proc and pidfds. Processes are recognised by
 * the path of their program file, and once chosen they are held by a Process object, whose
 * descriptor stays bound to that one process even if its number is reused. end() works in two
 * rounds over the same held processes, while startAndWatch() polls a new process for its exit and
 * for its lock in /proc/locks.
 */
#include "updater/ServerProcesses.h"

#include "updater/UpdateErrors.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <climits>
#include <csignal>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Called through syscall(): not every C library declares them (or declares them for C++).
int pidfdOpen(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0u));
}

void pidfdSendSignal(int pidfd, int number)
{
    ::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0u);
}

// Gives nothing when the link cannot be read, for instance because the process has ended or
// belongs to another user.
std::optional<QByteArray> programOf(qint64 pid)
{
    const QByteArray link = QFile::encodeName(u"/proc/%1/exe"_s.arg(pid));
    QByteArray program(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlink(link.constData(), program.data(), size_t(program.size()));
    if (size <= 0)
        return std::nullopt;
    // readlink() adds no terminating zero, so its result is the only mark of where the path ends.
    program.truncate(size);
    return program;
}

// A process held by its pidfd, closed with it.
class Process final
{
public:
    explicit Process(int pidfd)
        : m_fd(pidfd)
    {}
    // The source is left with -1, which its destructor skips. Otherwise a vector that moves its
    // elements while growing would close descriptors still in use.
    Process(Process &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}
    ~Process()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Q_DISABLE_COPY(Process)
    Process &operator=(Process &&) = delete;

    void signal(int number) const { pidfdSendSignal(m_fd, number); }
    // A pidfd becomes readable once its process has ended.
    bool hasEnded(std::chrono::milliseconds wait = 0ms) const
    {
        pollfd poll{m_fd, POLLIN, 0};
        // A time-out (0) and a failed poll (-1) both count as not ended.
        return ::poll(&poll, 1, int(wait.count())) > 0;
    }

private:
    int m_fd;
};

// Waits up to `limit` for all of them to end; true when they did.
bool allEnded(const std::vector<Process> &processes, std::chrono::milliseconds limit)
{
    // One deadline serves all processes: with a limit of 5000 ms, if the first takes 3000 ms to
    // end, the second gets the remaining 2000 ms. Once it has passed, the wait is held at 0, since
    // a negative time-out would make poll() block without end.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    return std::ranges::all_of(processes, [&](const Process &process) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return process.hasEnded(std::max(left, 0ms));
    });
}

// Whether the process holds a lock on the file, as /proc/locks lists the locks held:
// "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF", the device numbers in hex. A
// waiter's line has "->" in the second field and never matches.
bool holdsLock(qint64 pid, const QString &file)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return false;
    // The kernel pads both device numbers to at least two hex digits: major 8, minor 1 appears as
    // "08:01".
    const auto hex2 = [](unsigned number) {
        return QByteArray::number(number, 16).rightJustified(2, '0');
    };
    const QByteArray where = hex2(major(info.st_dev)) + ':' + hex2(minor(info.st_dev)) + ':'
                             + QByteArray::number(quint64(info.st_ino));
    const QByteArray holder = QByteArray::number(pid);
    QFile locks(u"/proc/locks"_s);
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    return std::ranges::any_of(locks.readAll().split('\n'), [&](const QByteArray &line) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // After simplified(), field 0 is the running number, 4 the pid and 5 the device and inode.
        // The size test comes first because the text after the last newline yields a line with too
        // few fields.
        return fields.size() > 5 && fields[1] == "FLOCK" && fields[4] == holder
               && fields[5] == where;
    });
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
        if (const std::optional<QByteArray> program = programOf(pid))
            running.append({pid, *program});
    }
    return running;
}

bool ServerProcesses::isServerProgram(const QByteArray &program, const QString &serverFile)
{
    const QByteArray wanted = QFile::encodeName(serverFile);
    // Linux appends " (deleted)" to the link's text once the running program's file has been
    // unlinked or replaced by a rename.
    return program == wanted || program == wanted + " (deleted)";
}

void ServerProcesses::end(const QString &serverFile, std::chrono::milliseconds termWait,
                          std::chrono::milliseconds killWait)
{
    const qint64 self = ::getpid();
    std::vector<Process> servers;
    for (const Running &process : list()) {
        if (process.pid == self || !isServerProgram(process.program, serverFile))
            continue;
        const int fd = pidfdOpen(process.pid);
        // Looked at again through the pidfd's own pid: the number may have been reused.
        const std::optional<QByteArray> program = programOf(process.pid);
        if (fd < 0)
            continue;
        Process server(fd);
        // hasEnded() has to come last: if the process behind the pidfd is still running after its
        // path was read, its number cannot have passed to another process in between, so the path
        // was its own.
        if (program && isServerProgram(*program, serverFile) && !server.hasEnded()) {
            server.signal(SIGTERM);
            servers.push_back(std::move(server));
        }
    }
    // With no server found this is true at once, without waiting.
    if (allEnded(servers, termWait))
        return;
    for (const Process &server : servers) {
        if (!server.hasEnded())
            server.signal(SIGKILL);
    }
    if (!allEnded(servers, killWait))
        throw StartError(u"a server running %1 did not end"_s.arg(serverFile));
}

bool ServerProcesses::startAndWatch(const QString &serverFile, const QString &folder,
                                    const QString &lockFile, std::chrono::milliseconds settle)
{
    qint64 pid = 0;
    if (!QProcess::startDetached(serverFile, {}, folder, &pid))
        return false;
    const int fd = pidfdOpen(pid);
    if (fd < 0)
        return false; // ended already
    const Process server(fd);
    constexpr auto Poll = 50ms;
    // The wait inside hasEnded() paces the loop: a settle time of 3000 ms gives up to 60 rounds of
    // 50 ms. The exit is checked before the lock in each round.
    for (auto waited = 0ms; waited < settle; waited += Poll) {
        if (server.hasEnded(Poll))
            return false;
        if (holdsLock(pid, lockFile))
            return true;
    }
    return !server.hasEnded();
}
