// An update package as it arrives from the web: every entry read through the zip reader, then the
// package's own checks. No input can pass those, as none is signed with a key made for this run.
#include "updater/Ed25519Key.h"
#include "updater/UpdateErrors.h"
#include "updater/UpdatePackage.h"
#include "updater/ZipReader.h"

#include <QTemporaryFile>

#include <cstdlib>

namespace {

// Enough to unpack what a few KiB can hold, short of a zip bomb.
constexpr qint64 ReadLimit = 16 * 1024 * 1024;
struct ReadEnough
{};

void readEntries(const QString &path)
{
    const ZipReader zip(path);
    qint64 read = 0;
    for (qint64 index = 0; index < zip.count(); ++index) {
        try {
            zip.name(index);
            zip.unixMode(index);
            zip.read(index, [&read](QByteArrayView piece) {
                read += piece.size();
                if (read > ReadLimit)
                    throw ReadEnough();
            });
        } catch (const PackageError &) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Ed25519Key key = Ed25519Key::generate();
    QTemporaryFile file;
    if (!file.open()
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)
        || !file.flush())
        std::abort();
    try {
        readEntries(file.fileName());
    } catch (const PackageError &) {
    } catch (const ReadEnough &) {
    }
    try {
        const UpdatePackage package(file.fileName(), key);
        std::abort();
    } catch (const Error &) {
    }
    return 0;
}
