#pragma once

#include "common/VersionNote.h"

#include <QString>

#include <optional>

// The version that the build noted in a program file, as "major.minor.release.build".
// A file that cannot be read or has no note gives "0.0.0.0" and one log line.
QString GetAppVersionStr(const QString &fileName);

// A version as four numbers, "major.minor.release.build", each 0 to 65535 in decimal digits;
// nothing when the text is anything else. Versions compare as these numbers, in order.
std::optional<VersionNote::Numbers> parseVersion(QStringView text);
