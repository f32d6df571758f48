#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class Ed25519Key;

struct PackageFile
{
    QString path; // below the installation folder
    QByteArray bytes;
    quint32 permissions; // Unix permission bits
};

// Writes an update package (see UpdatePackage.h) of `files` as `version` of the product, signed
// with `key`. Throws FileError.
void WritePackage(const QString &path, const QString &version, const QList<PackageFile> &files,
                  const Ed25519Key &key);
