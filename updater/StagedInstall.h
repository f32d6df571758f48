#pragma once

#include <QString>

#include <memory>
#include <vector>

using Qt::StringLiterals::operator""_s;

class AtomicFile;
class UpdatePackage;

// A checked package's files written into the installation folder under temporary names beside
// their targets. commit() renames each over its target, so no file, least of all the server
// program, is ever left half-written; an install that is not committed removes its temporary
// files again. Each file it replaces is kept as "<file>.kuvo-backup" until dropBackups(), so
// that rollBack() can put the old installation back when the new server does not start.
class StagedInstall final
{
public:
    // Throws PackageError, before writing anything, when a file would land outside the folder
    // through a symbolic link or where something other than a plain file stands; FileError when
    // writing fails.
    StagedInstall(const QString &folder, const UpdatePackage &package);
    ~StagedInstall();

    static inline const QString BackupSuffix = u".kuvo-backup"_s;

    // Throws FileError when a file cannot be put in place of its target; the files put in place
    // before it stay so, for rollBack().
    void commit();
    // Puts back what commit() replaced and removes what it added. Throws FileError.
    void rollBack();
    // The new files stay; their backups go.
    void dropBackups();

private:
    struct Staged
    {
        QString target;
        std::unique_ptr<AtomicFile> file;
        bool replaced = false;  // an old file was there, and is kept as its backup
        bool committed = false; // the new file is in place
    };
    std::vector<Staged> m_files;
};
