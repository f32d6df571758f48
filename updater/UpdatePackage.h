#pragma once

#include "updater/ZipReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class Ed25519Key;

// An update package: a zip archive of the files to install, each under its path below the
// installation folder, plus a manifest of their SHA-256s (see Manifest.h) and the manifest's
// Ed25519 signature.
//
// Opening one checks it whole before anything is unpacked: the signature against the trusted key,
// that the manifest lists exactly the other entries, that each is a plain file with a relative path
// that stays below the folder and is none of the installation's own data files, and that each
// file's bytes match the manifest. Any failure throws PackageError.
class UpdatePackage final
{
public:
    struct File
    {
        qint64 index; // in the archive
        QString path;
        QByteArray digest;
        quint32 permissions; // Unix permission bits
    };

    UpdatePackage(const QString &path, const Ed25519Key &trustedKey);

    // As the signed manifest names them.
    const QString &product() const { return m_product; }
    const QString &version() const { return m_version; }
    const QList<File> &files() const { return m_files; }
    bool holds(const QString &path) const;

    // Hands the file's bytes to `sink` piece by piece, and throws PackageError when they turn out
    // not to match the manifest after all.
    void read(const File &file, const std::function<void(QByteArrayView)> &sink) const;

private:
    QByteArray readSmall(qint64 index, qsizetype limit) const;

    ZipReader m_zip;
    QString m_product;
    QString m_version;
    QList<File> m_files;
};
