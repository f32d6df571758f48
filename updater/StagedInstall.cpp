#include "updater/StagedInstall.h"

#include "common/AtomicFile.h"

#include "updater/UpdateErrors.h"
#include "updater/UpdatePackage.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Each folder on the way must be a real folder and the target a plain file, where they exist: a
// symbolic link on the way could lead the write anywhere.
void checkTarget(const QDir &folder, const QString &path)
{
    const QStringList parts = path.split(u'/');
    for (qsizetype depth = 1; depth <= parts.size(); ++depth) {
        const QString below = parts.first(depth).join(u'/');
        const QFileInfo info(folder.filePath(below));
        const bool isTarget = depth == parts.size();
        if (info.isSymLink() || (info.exists() && (isTarget ? !info.isFile() : !info.isDir())))
            throw PackageError(u"%1 cannot be installed: %2 is not a plain %3"_s.arg(
                path, below, isTarget ? u"file"_s : u"folder"_s));
    }
}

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
    for (const UpdatePackage::File &file : package.files())
        checkTarget(dir, file.path);

    for (const UpdatePackage::File &file : package.files()) {
        const QString target = dir.filePath(file.path);
        if (!dir.mkpath(QFileInfo(target).path()))
            throw FileError(u"cannot make the folder of %1"_s.arg(target));
        auto staged = std::make_unique<AtomicFile>(target);
        staged->open(toQt(file.permissions));
        package.read(file, [&](QByteArrayView piece) { staged->write(piece); });
        m_files.push_back(std::move(staged));
    }
}

void StagedInstall::commit()
{
    for (const auto &file : m_files)
        file->commit();
}

StagedInstall::~StagedInstall() = default;
