#include "common/AtomicFile.h"

#include "common/Errors.h"
#include "common/FileModes.h"
#include "common/FileSync.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

// "<name>.tmp-<8 hex digits>": distinct enough that a leftover is never mistaken for a file of
// the operator's.
const QString TemporaryMark = u".tmp-"_s;

QString temporaryPathFor(const QString &path)
{
    return path + TemporaryMark
           + QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0');
}

} // namespace

AtomicFile::AtomicFile(QString path)
    : m_path(std::move(path))
{}

AtomicFile::~AtomicFile()
{
    cancel();
}

void AtomicFile::open(std::optional<QFileDevice::Permissions> permissions)
{
    const QFileInfo target(m_path);
    const QFileDevice::Permissions mode =
        permissions.value_or(target.exists() ? target.permissions() : SharedFileMode);
    // Unbuffered, so that each write reaches the system at once and its failure is seen there
    // rather than lost in a final flush.
    do {
        m_temporary.setFileName(temporaryPathFor(m_path));
    } while (!m_temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)
             && m_temporary.error() == QFileDevice::OpenError
             && QFile::exists(m_temporary.fileName()));
    if (!m_temporary.isOpen())
        fail(m_temporary.errorString());
    // Set apart from the creation, which the umask would cut.
    if (!m_temporary.setPermissions(mode))
        fail(m_temporary.errorString());
}

void AtomicFile::write(QByteArrayView bytes)
{
    // A short write does not say why; writing the rest gives the system's reason.
    while (!bytes.isEmpty()) {
        const qint64 written = m_temporary.write(bytes.data(), bytes.size());
        if (written <= 0)
            fail(m_temporary.errorString());
        bytes = bytes.sliced(written);
    }
}

FileStamp AtomicFile::commit()
{
    if (!m_temporary.flush())
        fail(m_temporary.errorString());
    if (!syncFileToDisk(m_temporary.handle()))
        fail(qt_error_string(errno));
    const FileStamp written = FileStamp::ofHandle(m_temporary.handle());
    m_temporary.close();
    if (m_temporary.error() != QFileDevice::NoError)
        fail(m_temporary.errorString());

    std::error_code error;
    std::filesystem::rename(QFileInfo(m_temporary.fileName()).filesystemFilePath(),
                            QFileInfo(m_path).filesystemFilePath(), error);
    if (error)
        fail(QString::fromStdString(error.message()));
    m_temporary.setFileName(QString());
    // The rename lives in the folder: until the folder is on disk, a power cut can bring the old
    // file back while what the new one says has already been announced.
    if (!syncFolderToDisk(QFileInfo(m_path).absolutePath()))
        fail(qt_error_string(errno));
    return written;
}

void AtomicFile::cancel()
{
    if (m_temporary.fileName().isEmpty())
        return;
    m_temporary.close();
    m_temporary.remove();
    m_temporary.setFileName(QString());
}

void AtomicFile::fail(const QString &reason)
{
    cancel();
    throw FileError(u"Cannot write %1: %2"_s.arg(m_path, reason));
}

void AtomicFile::removeLeftovers(const QString &path)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QRegularExpression leftover(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(target.fileName() + TemporaryMark) + u"[0-9a-f]{8}"));
    const QStringList candidates =
        folder.entryList({target.fileName() + TemporaryMark + u'*'}, QDir::Files | QDir::Hidden);
    for (const QString &name : candidates) {
        if (leftover.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

void SaveFile(const QString &path, QByteArrayView bytes,
              std::optional<QFileDevice::Permissions> permissions)
{
    AtomicFile file(path);
    file.open(permissions);
    file.write(bytes);
    file.commit();
}
