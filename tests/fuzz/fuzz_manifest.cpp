// The signed text of an update package: read, and what write() makes of it reads back the same.
#include "updater/Manifest.h"
#include "updater/UpdateErrors.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Manifest::Contents contents;
    try {
        contents = Manifest::read(QByteArrayView(data, qsizetype(size)));
    } catch (const PackageError &) {
        return 0;
    }
    const Manifest::Contents again = Manifest::read(Manifest::write(contents));
    if (again.product != contents.product || again.version != contents.version
        || again.digests != contents.digests)
        std::abort();
    return 0;
}
