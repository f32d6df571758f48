#include "common/SingleInstance.h"

#include "common/Errors.h"

#include <QFileInfo>

SingleInstance::SingleInstance(const QString &programFile)
{
    try {
        m_lock = std::make_unique<FileLock>(programFile, std::chrono::milliseconds(0));
        m_outcome = Outcome::First;
    } catch (const LockError &error) {
        m_outcome = error.heldByAnother() ? Outcome::AlreadyRunning : Outcome::Failed;
        m_error = error.message();
    }
}

SingleInstance SingleInstance::ofThisProgram()
{
    // Linux names the running program's file here; another system has its own call.
    return SingleInstance(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}
