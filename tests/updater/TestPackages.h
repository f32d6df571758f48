#pragma once

#include "updater/Ed25519Key.h"
#include "updater/Manifest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <sys/stat.h>

// Update packages for tests, right or wrong on purpose.
namespace TestPackages {

struct Entry
{
    QString path;
    QByteArray bytes;
    quint32 mode = S_IFREG | 0644; // st_mode: file type and permission bits
};

// The bytes of a zip archive of `entries`, in that order.
QByteArray zipOf(const QList<Entry> &entries);

// The manifest of `listed` as `version` of `product` and its signature by `key`, as package
// entries.
QList<Entry> signatureEntries(const QList<Entry> &listed, const Ed25519Key &key,
                              const QString &version, const QString &product = Manifest::Product);

// A package that must be refused although its name and signer may be right, and a part of the
// console line that says why.
struct Refused
{
    QByteArray name;
    QByteArray bytes;
    QString reason;
};

// Packages of `version` for the server program `server` (whose new bytes are `serverBytes`) that
// kuvo refuses although `trusted` is the key it trusts and the version would do.
QList<Refused> refusedPackages(const QString &server, const QByteArray &serverBytes,
                               const Ed25519Key &trusted, const QString &version);

// Every file below `folder` with its bytes (a symbolic link as "-> target"), to compare what a
// folder holds before and after an update.
QMap<QString, QByteArray> contentOf(const QString &folder);

} // namespace TestPackages
