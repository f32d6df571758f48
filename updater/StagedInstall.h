#pragma once

#include <QString>

#include <memory>
#include <vector>

class AtomicFile;
class UpdatePackage;

// A checked package's files written into the installation folder under temporary names beside
// their targets. commit() renames each over its target, so no file, least of all the server
// program, is ever left half-written; an install that is not committed removes its temporary
// files again.
class StagedInstall final
{
public:
    // Throws PackageError, before writing anything, when a file would land outside the folder
    // through a symbolic link or where something other than a plain file stands; FileError when
    // writing fails.
    StagedInstall(const QString &folder, const UpdatePackage &package);
    ~StagedInstall();

    // Throws FileError when a file cannot be put in place of its target.
    void commit();

private:
    std::vector<std::unique_ptr<AtomicFile>> m_files;
};
