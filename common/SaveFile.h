#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Writes a whole file at once: into a temporary file beside it, which takes its place only when
// complete, so the file is never half-written. With `permissions` the new file gets those.
// Throws FileError "Cannot write <path>: <reason>".
void SaveFile(const QString &path, const QByteArray &bytes,
              std::optional<QFileDevice::Permissions> permissions = std::nullopt);
