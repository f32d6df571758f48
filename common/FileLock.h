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

    // A holder may say who it is in the lock file, which otherwise stays empty: `note` replaces
    // what an earlier holder wrote. Best effort: a holder that cannot write it still holds the
    // lock.
    void setNote(const QByteArray &note) const;
    // What the holder of the lock of `guardedPath` wrote there, at most `limit` bytes; empty when
    // it wrote nothing or the file cannot be read. Only while the lock is held does it name the
    // holder: the file outlives it.
    static QByteArray note(const QString &guardedPath, qsizetype limit = 256);

private:
    int m_handle = -1;
};
