#include "common/SaveFile.h"

#include "common/Errors.h"

#include <QSaveFile>

void SaveFile(const QString &path, const QByteArray &bytes,
              std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    // Permissions are set before the first byte is written. Any failure skips the commit, so
    // QSaveFile discards the temporary file and the old one stays.
    if (!file.open(QIODevice::WriteOnly) || (permissions && !file.setPermissions(*permissions))
        || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}
