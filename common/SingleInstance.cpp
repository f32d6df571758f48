#include "common/SingleInstance.h"

#include "common/DataFolder.h"
#include "common/Errors.h"
#include "common/PeerUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString thisProcess()
{
    return u"%1 (PID %2, user %3)"_s.arg(QFileInfo(programFile()).fileName())
        .arg(QCoreApplication::applicationPid())
        .arg(userName());
}

// Any program of the group can write the lock file: its first line, without control characters.
QString shownNote(const QByteArray &note)
{
    QString text = QString::fromUtf8(note.left(note.indexOf('\n')));
    text.removeIf([](QChar c) { return !c.isPrint(); });
    return text;
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, const QString &guarded)
{
    // The lock file guards the name, not a file of that name.
    const QString name = QDir(folder).filePath(guarded);
    m_lockFile = FileLock::lockPathFor(name);
    try {
        m_lock = std::make_unique<FileLock>(name, std::chrono::milliseconds(0));
        m_lock->setNote(thisProcess().toUtf8() + '\n');
        m_outcome = Outcome::First;
    } catch (const LockError &error) {
        m_outcome = error.heldByAnother() ? Outcome::AlreadyRunning : Outcome::Failed;
        m_error = error.message();
        if (error.heldByAnother())
            m_holder = shownNote(FileLock::note(name));
    }
}

QString SingleInstance::lockFileIn(const QString &folder, const QString &guarded)
{
    return FileLock::lockPathFor(QDir(folder).filePath(guarded));
}
