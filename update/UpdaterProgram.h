#pragma once

#include <QString>

using Qt::StringLiterals::operator""_s;

// The updater program kuvo, which the server carries as its resource ":/UPDATE" and writes into
// its folder under this name before it starts it.
inline const QString UpdaterFileName = u"kuvo.exe"_s;

// Writes the updater program to `path`, byte for byte and executable, creating or replacing the
// file (by renaming a finished copy over it, so a running copy is never overwritten in place).
// Throws FileError naming the file.
void WriteUpdaterProgram(const QString &path);
