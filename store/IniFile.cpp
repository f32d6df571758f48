#include "store/IniFile.h"

#include "common/AtomicFile.h"
#include "common/Errors.h"
#include "common/FileLock.h"
#include "common/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{}

bool IniFile::exists() const
{
    return QFileInfo::exists(m_path);
}

void IniFile::requireExisting() const
{
    struct stat info = {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0)
        return;
    if (errno == ENOENT || errno == ENOTDIR)
        throw FileError(u"%1 does not exist"_s.arg(m_path));
    throw FileError(u"Cannot read %1: %2"_s.arg(m_path, qt_error_string(errno)));
}

const IniDocument &IniFile::document()
{
    // Inside a transaction the lock keeps other writers out, and the content holds changes that
    // are not on disk yet.
    return m_inTransaction ? m_document : load();
}

const IniDocument &IniFile::load()
{
    const FileStamp stamp = FileStamp::of(m_path);
    if (m_loaded && stamp == m_stamp)
        return m_document;

    m_loaded = false;
    if (!stamp.exists) {
        m_document = IniDocument();
    } else {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileError(u"Cannot read %1: %2"_s.arg(m_path, file.errorString()));
        m_document = IniDocument::fromBytes(file.readAll());
    }
    reportUnreadableLines();
    // Taken before the read: an edit that lands during the read shows as a change next time.
    m_stamp = stamp;
    m_loaded = true;
    ++m_generation;
    return m_document;
}

// Once a line as long as it stays unreadable: the file is read again after every other writer's
// commit.
void IniFile::reportUnreadableLines()
{
    QSet<qsizetype> unreadable;
    for (const qsizetype line : m_document.unreadableLines()) {
        unreadable.insert(line);
        if (!m_reportedLines.contains(line)) {
            DebugLog(u"%1: line %2 cannot be read in any known encoding; it is kept byte for "
                     "byte and not read"_s.arg(m_path)
                         .arg(line));
        }
    }
    m_reportedLines = std::move(unreadable);
}

void IniFile::update(const std::function<void(IniDocument &)> &change,
                     std::chrono::milliseconds lockTimeout)
{
    if (m_inTransaction) {
        change(m_document);
        return;
    }

    const FileLock lock(m_path, lockTimeout);
    // Under the lock no writer is at work, so a temporary file beside ours is a killed one's.
    if (!std::exchange(m_leftoversRemoved, true))
        AtomicFile::removeLeftovers(m_path);

    auto &doc = const_cast<IniDocument &>(load());
    const quint64 before = doc.revision();
    m_inTransaction = true;
    auto failed = qScopeGuard([this] {
        m_inTransaction = false;
        // The cached content may hold part of the change; the next look reads the file again.
        m_loaded = false;
        m_afterCommit.clear();
    });
    change(doc);
    m_inTransaction = false;
    if (doc.revision() != before)
        commit(doc);
    failed.dismiss();

    for (const auto &action : std::exchange(m_afterCommit, {}))
        action();
}

void IniFile::whenCommitted(std::function<void()> action)
{
    if (m_inTransaction)
        m_afterCommit.push_back(std::move(action));
    else
        action();
}

void IniFile::commit(const IniDocument &document)
{
    // A file marked read-only stays unchanged even for an administrator, as it would on any
    // desktop; the rename below would otherwise replace it regardless of its permissions.
    const QFileInfo info(m_path);
    if (info.exists()) {
        constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        if (!info.isWritable() || !(info.permissions() & anyWrite))
            throw FileError(u"Cannot write %1: the file is read-only"_s.arg(m_path));
    }

    // What could not be read would be lost for good: the operator mends the file first.
    if (const std::optional<QString> reason = document.unwritableReason())
        throw FileError(u"Cannot write %1: %2; it is left unchanged until it is "
                        "mended by hand"_s.arg(m_path, *reason));

    AtomicFile file(m_path);
    file.open();
    file.write(document.toUtf8());
    // The stamp of the file written here: whatever stands at the path later is someone else's.
    m_stamp = file.commit();
}
