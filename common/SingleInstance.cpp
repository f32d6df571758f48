#include "common/SingleInstance.h"

#include "common/Errors.h"

#include <QDir>

SingleInstance::SingleInstance(const QString &folder, const QString &guarded)
{
    try {
        // The lock file guards the name, not a file of that name.
        m_lock = std::make_unique<FileLock>(QDir(folder).filePath(guarded),
                                            std::chrono::milliseconds(0));
        m_outcome = Outcome::First;
    } catch (const LockError &error) {
        m_outcome = error.heldByAnother() ? Outcome::AlreadyRunning : Outcome::Failed;
        m_error = error.message();
    }
}

QString SingleInstance::lockFileIn(const QString &folder, const QString &guarded)
{
    return FileLock::lockPathFor(QDir(folder).filePath(guarded));
}
