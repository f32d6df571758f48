// The maker's web pages as the update timer reads them: the version page, the cloud-drive index
// and the game catalogue. The same body is offered to each.
#include "update/CloudDriveIndex.h"
#include "update/GameCatalogue.h"
#include "update/VersionPage.h"

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<VersionPage> page = parseVersionPage(body)) {
        // A version that starts an update names files and goes on the updater's command line.
        const auto versionCharacter = [](QChar c) {
            return c == u'.' || (c >= u'0' && c <= u'9');
        };
        if (isUpdateDue(page->FVer, u"1.0.0.1"_s)
            && !std::all_of(page->FVer.begin(), page->FVer.end(), versionCharacter))
            std::abort();
    }
    findDownloadUrl(parseCloudDriveIndex(body), u"Server.1.0.3.0.zip"_s);
    readGameCatalogue(body, u"qorv"_s);
    readGameCatalogue(body, u"test"_s);
    return 0;
}
