#pragma once

#include "common/FileLock.h"

#include <QString>

#include <memory>

using Qt::StringLiterals::operator""_s;

// One server and one console per installation: the running server holds an exclusive lock on a
// file in the installation's folder ("Rolvan_Server.lock"), whichever program runs it, and the
// console that shows it one on "Rolvan_Console.lock". The system releases a lock when its process
// ends, however it ends, so a crash leaves nothing stale behind. Only who may write the folder can
// take one, unlike a name in a namespace every local user shares. The holder writes who it is into
// its lock file, since neither the lock nor, under a service's sandbox, the process list tells
// another user's process.
class SingleInstance final
{
public:
    // The name the running server takes show requests under (ShowRequests).
    static inline const QString Name = u"Tavro Rired Odidod"_s;

    enum class Outcome {
        First,          // the lock is this process's until it ends
        AlreadyRunning, // another process holds it
        Failed,         // the lock file cannot be opened or locked: see errorString()
    };

    // What the locks guard.
    static inline const QString Server = u"Rolvan_Server"_s;
    static inline const QString Console = u"Rolvan_Console"_s;

    explicit SingleInstance(const QString &folder, const QString &guarded = Server);

    Outcome outcome() const { return m_outcome; }
    QString errorString() const { return m_error; }
    // Who holds the lock when another process does, as it wrote itself into the lock file:
    // "Rolvan_Server (PID 1234, user cafeop)". Empty when it has not (yet) written it.
    QString holder() const { return m_holder; }
    QString lockFile() const { return m_lockFile; }

    static QString lockFileIn(const QString &folder, const QString &guarded = Server);

private:
    std::unique_ptr<FileLock> m_lock;
    Outcome m_outcome = Outcome::Failed;
    QString m_error;
    QString m_holder;
    QString m_lockFile;
};
