#include "common/SingleInstance.h"

#include "common/Errors.h"

#include <QDir>

namespace {

// The lock file guards the name, not a file of that name.
QString guardedName(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("Rolvan_Server"));
}

} // namespace

SingleInstance::SingleInstance(const QString &folder)
{
    try {
        m_lock = std::make_unique<FileLock>(guardedName(folder), std::chrono::milliseconds(0));
        m_outcome = Outcome::First;
    } catch (const LockError &error) {
        m_outcome = error.heldByAnother() ? Outcome::AlreadyRunning : Outcome::Failed;
        m_error = error.message();
    }
}

QString SingleInstance::lockFileIn(const QString &folder)
{
    return FileLock::lockPathFor(guardedName(folder));
}
