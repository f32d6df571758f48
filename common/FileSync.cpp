/*
 * Wraps fdatasync for files and fsync for folders, leaving the reason for a failure in errno.
 */
#include "common/FileSync.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool syncFileToDisk(int handle)
{
    return ::fdatasync(handle) == 0;
}

bool syncFolderToDisk(const QString &folder)
{
    const int handle =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool synced = ::fsync(handle) == 0;
    // close() may overwrite errno, so the value fsync left is put back afterwards.
    const int error = errno;
    ::close(handle);
    errno = error;
    return synced;
}
