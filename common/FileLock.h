#pragma once

#include <QString>

#include <chrono>

// An exclusive advisory lock on a lock file beside the file it guards ("List.ini.lock"), taken by
// every program of this installation before it changes that file. The system releases it when the
// process ends, however it ends, so a crash never leaves the file locked. The lock file itself is
// left in place: removing it would let two writers lock two different files. It is created 0660
// whatever the umask, and never opened through a symbolic link.
class FileLock final
{
public:
    // Waits up to `timeout` for the lock; 0 tries once without waiting. Throws LockError "Cannot
    // write <guarded path>: …" when it is not granted in time or the lock file cannot be opened.
    FileLock(const QString &guardedPath, std::chrono::milliseconds timeout);
    ~FileLock();
    Q_DISABLE_COPY_MOVE(FileLock)

    static QString lockPathFor(const QString &guardedPath) { return guardedPath + u".lock"; }

private:
    int m_handle = -1;
};
