#pragma once

#include <QString>

// The version that the build noted in a program file, as "major.minor.release.build".
// A file that cannot be read or has no note gives "0.0.0.0" and one log line.
QString GetAppVersionStr(const QString &fileName);
