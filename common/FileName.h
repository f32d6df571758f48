#pragma once

#include <QString>

// The file name of a path without its folder and without its last extension:
// "/srv/Rolvan_Server.1.2.zip" gives "Rolvan_Server.1.2".
QString GetFileBaseName(const QString &path);

// Program file names compare as Windows compares them here: with the letters A to Z in lower case
// and every other character as it is.
QString lowerAsciiLetters(QString text);
