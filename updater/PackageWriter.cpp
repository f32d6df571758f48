/*
 * Writes the files into a zip while collecting their SHA-256 digests, then adds the manifest made
 * from those digests and the signature over it.
 */
#include "updater/PackageWriter.h"

#include "updater/Ed25519Key.h"
#include "updater/Manifest.h"
#include "updater/ZipWriter.h"

#include <QCryptographicHash>

#include <sys/stat.h>

void WritePackage(const QString &path, const QString &version, const QList<PackageFile> &files,
                  const Ed25519Key &key)
{
    constexpr quint32 ReadableByAll = 0644;
    Manifest::Digests digests;
    ZipWriter zip(path);
    for (const PackageFile &file : files) {
        digests.insert(file.path, QCryptographicHash::hash(file.bytes, QCryptographicHash::Sha256));
        zip.add(file.path, file.bytes, S_IFREG | file.permissions);
    }
    const QByteArray manifest = Manifest::write({Manifest::Product, version, digests});
    zip.add(Manifest::EntryName, manifest, S_IFREG | ReadableByAll);
    // The signature covers the very bytes stored as the manifest entry, so both entries must come
    // from the same array.
    zip.add(Manifest::SignatureEntryName, key.sign(manifest), S_IFREG | ReadableByAll);
    zip.close();
}
