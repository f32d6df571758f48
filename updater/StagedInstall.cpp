/*
 * Installs a package's files in stages that can be undone. The constructor checks every target and
 * then writes every file under a temporary name, commit() backs up and replaces the targets one by
 * one, and either rollBack() or dropBackups() finishes the job. The two flags in each Staged entry
 * record how far that file got, which is how rollBack() can undo a commit() that stopped halfway.
 */
#include "updater/StagedInstall.h"

#include "common/AtomicFile.h"
#include "updater/UpdateErrors.h"
#include "updater/UpdatePackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace {

// Each folder on the way must be a real folder and the target a plain file, where they exist: a
// symbolic link on the way could lead the write anywhere.
void checkTarget(const QDir &folder, const QString &path)
{
    // For "a/b.txt" the first round checks "a" as a folder, the second "a/b.txt" as a file.
    const QStringList parts = path.split(u'/');
    for (qsizetype depth = 1; depth <= parts.size(); ++depth) {
        const QString below = parts.first(depth).join(u'/');
        const QFileInfo info(folder.filePath(below));
        const bool isTarget = depth == parts.size();
        // The link test stands apart because exists() follows links and is false for one whose
        // target is missing.
        if (info.isSymLink() || (info.exists() && (isTarget ? !info.isFile() : !info.isDir())))
            throw PackageError(u"%1 cannot be installed: %2 is not a plain %3"_s.arg(
                path, below, isTarget ? u"file"_s : u"folder"_s));
    }
}

std::filesystem::path fsPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Looks at the nine permission bits alone, so file type bits such as S_IFREG have no effect:
// 0100755 gives the same as 0755.
QFileDevice::Permissions toQt(quint32 bits)
{
    QFileDevice::Permissions permissions;
    const std::pair<quint32, QFileDevice::Permission> map[] = {
        {0400, QFileDevice::ReadOwner},  {0200, QFileDevice::WriteOwner},
        {0100, QFileDevice::ExeOwner},   {0040, QFileDevice::ReadGroup},
        {0020, QFileDevice::WriteGroup}, {0010, QFileDevice::ExeGroup},
        {0004, QFileDevice::ReadOther},  {0002, QFileDevice::WriteOther},
        {0001, QFileDevice::ExeOther}};
    for (const auto &[bit, permission] : map) {
        if (bits & bit)
            permissions |= permission;
    }
    return permissions;
}

} // namespace

StagedInstall::StagedInstall(const QString &folder, const UpdatePackage &package)
{
    const QDir dir(folder);
    // This is a loop of its own so that a bad path in the last file is found before any folder or
    // file is made.
    for (const UpdatePackage::File &file : package.files())
        checkTarget(dir, file.path);

    for (const UpdatePackage::File &file : package.files()) {
        const QString target = dir.filePath(file.path);
        if (!dir.mkpath(QFileInfo(target).path()))
            throw FileError(u"cannot make the folder of %1"_s.arg(target));
        auto staged = std::make_unique<AtomicFile>(target);
        staged->open(toQt(file.permissions));
        package.read(file, [&](QByteArrayView piece) { staged->write(piece); });
        m_files.push_back({target, std::move(staged)});
    }
}

void StagedInstall::commit()
{
    for (Staged &staged : m_files) {
        const std::filesystem::path target = fsPath(staged.target);
        const std::filesystem::path backup = fsPath(staged.target + BackupSuffix);
        std::error_code error;
        // A backup left from an earlier run would make both the link and the copy fail, as neither
        // overwrites. The error is not checked here because those calls set it anew.
        std::filesystem::remove(backup, error);
        if (std::filesystem::exists(target)) {
            // A second name for the old file: the target is never missing, not even for a moment.
            std::filesystem::create_hard_link(target, backup, error);
            // Not every file system has hard links; a copy serves there.
            if (error)
                std::filesystem::copy_file(target, backup, error);
            if (error)
                throw FileError(u"cannot keep %1 as a backup: %2"_s.arg(
                    staged.target, QString::fromStdString(error.message())));
            // Set before the rename, so that if that throws, rollBack() knows there is a backup to
            // delete.
            staged.replaced = true;
        }
        staged.file->commit();
        staged.committed = true;
    }
}

void StagedInstall::rollBack()
{
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it) {
        if (!it->committed) {
            // Its rename failed: the old file still stands, its second name can go.
            if (it->replaced)
                QFile::remove(it->target + BackupSuffix);
            it->replaced = false;
            continue;
        }
        const std::filesystem::path target = fsPath(it->target);
        std::error_code error;
        // With a backup, the rename puts the old file over the new one in a single step. Without
        // one the file was added by this install and is deleted.
        if (it->replaced)
            std::filesystem::rename(fsPath(it->target + BackupSuffix), target, error);
        else
            std::filesystem::remove(target, error);
        if (error)
            throw FileError(u"cannot put back %1: %2"_s.arg(
                it->target, QString::fromStdString(error.message())));
        // Cleared flags make a repeated call pass over this file.
        it->committed = false;
        it->replaced = false;
    }
}

// Call this only when the install is final: with `replaced` cleared, rollBack() would take a
// replaced file for an added one and delete it.
void StagedInstall::dropBackups()
{
    for (Staged &staged : m_files) {
        if (staged.replaced)
            QFile::remove(staged.target + BackupSuffix);
        staged.replaced = false;
    }
}

// Defined here because the header only declares AtomicFile, and destroying the unique_ptr members
// needs the complete type.
StagedInstall::~StagedInstall() = default;
