/*
 * Turns what stat or fstat reports into a comparable stamp; a failed call gives the default one,
 * so two failures compare equal.
 */
#include "common/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace {

FileStamp stampOf(const struct stat &st)
{
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    return {true, qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, quint64(st.st_dev),
            quint64(st.st_ino)};
}

} // namespace

FileStamp FileStamp::of(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return stampOf(st);
}

FileStamp FileStamp::ofHandle(int handle)
{
    struct stat st = {};
    if (::fstat(handle, &st) != 0)
        return {};
    return stampOf(st);
}
