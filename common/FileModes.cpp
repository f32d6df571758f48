#include "common/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

bool makeSharedFolder(const QString &path)
{
    const QFileInfo folder(path);
    if (folder.isDir())
        return true;
    const QString parent = folder.absolutePath();
    if (parent != folder.absoluteFilePath() && !makeSharedFolder(parent))
        return false;
    const QByteArray name = QFile::encodeName(folder.absoluteFilePath());
    // No set-id bit is asked for: a sandbox that forbids set-id files (systemd's
    // RestrictSUIDSGID) refuses the call. In a setgid folder, as the service's is, the kernel
    // gives the new one the bit and the group by itself.
    if (::mkdir(name.constData(), 0770) != 0)
        return errno == EEXIST && QFileInfo(path).isDir(); // made by another program meanwhile
    struct stat made = {};
    if (::stat(name.constData(), &made) != 0)
        return false;
    // The umask may have cut the group's bits; the setgid bit the kernel gave is kept where
    // allowed, and gone in a sandbox under such a umask: the folder works all the same.
    constexpr mode_t Shared = 0770;
    if ((made.st_mode & 0777) == Shared)
        return true;
    const mode_t kept = made.st_mode & 07000;
    if (::chmod(name.constData(), kept | Shared) == 0)
        return true;
    return kept != 0 && errno == EPERM && ::chmod(name.constData(), Shared) == 0;
}
