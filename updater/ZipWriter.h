#pragma once

#include <QByteArray>
#include <QString>

#include <list>

using zip_t = struct zip;

// A new zip archive (libzip), written when it is closed; an archive that is not closed is never
// written. Failures throw FileError.
class ZipWriter final
{
public:
    explicit ZipWriter(const QString &path);
    ~ZipWriter();
    Q_DISABLE_COPY_MOVE(ZipWriter)

    // `unixMode` is the entry's st_mode: file type and permission bits.
    void add(const QString &name, const QByteArray &bytes, quint32 unixMode);
    void close();

private:
    [[noreturn]] void fail() const;

    QString m_path;
    zip_t *m_zip;
    std::list<QByteArray> m_contents; // libzip reads them only when the archive is closed
};
