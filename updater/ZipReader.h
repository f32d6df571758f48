#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

using zip_t = struct zip;

// A zip archive open for reading (libzip). Failures throw PackageError.
class ZipReader final
{
public:
    explicit ZipReader(const QString &path);
    ~ZipReader();
    Q_DISABLE_COPY_MOVE(ZipReader)

    qint64 count() const;
    QString name(qint64 index) const;
    // The entry's st_mode (file type and permission bits), when a Unix system made it.
    std::optional<quint32> unixMode(qint64 index) const;
    // Hands the entry's bytes to `sink` piece by piece, so that large entries never sit in memory.
    void read(qint64 index, const std::function<void(QByteArrayView)> &sink) const;

private:
    zip_t *m_zip;
};
