#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The signed list of an update package's files: one line per file, its SHA-256 in lower-case
// hexadecimal, two blanks and its path in the package, as sha256sum writes it.
namespace Manifest {

// The package entries that hold the manifest and its Ed25519 signature (64 bytes).
inline const QString EntryName = QStringLiteral("rolvan-update.manifest");
inline const QString SignatureEntryName = QStringLiteral("rolvan-update.sig");

using Digests = QMap<QString, QByteArray>; // path → SHA-256

QByteArray write(const Digests &digests);

// Throws PackageError for any line that is not exactly as write() makes it, and for a path listed
// twice.
Digests read(QByteArrayView text);

} // namespace Manifest
