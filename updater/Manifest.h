#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

using Qt::StringLiterals::operator""_s;

// The signed text of an update package: a line "product: <name>", a line "version: <version>",
// then one line per file, its SHA-256 in lower-case hexadecimal, two blanks and its path in the
// package, as sha256sum writes it. So the signature covers what the package is and which version,
// not only its files.
namespace Manifest {

// The package entries that hold the manifest and its Ed25519 signature (64 bytes).
inline const QString EntryName = u"rolvan-update.manifest"_s;
inline const QString SignatureEntryName = u"rolvan-update.sig"_s;

// The product every package of this program names.
inline const QString Product = u"Rolvan Server"_s;

using Digests = QMap<QString, QByteArray>; // path → SHA-256

struct Contents
{
    QString product;
    QString version;
    Digests digests;
};

QByteArray write(const Contents &contents);

// Throws PackageError for any line that is not exactly as write() makes it, and for a path listed
// twice.
Contents read(QByteArrayView text);

} // namespace Manifest
