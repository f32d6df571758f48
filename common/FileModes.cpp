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
    if (::mkdir(name.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(path).isDir(); // made by another program meanwhile
    // Set apart from mkdir, which the umask would cut.
    return ::chmod(name.constData(), 02770) == 0;
}
