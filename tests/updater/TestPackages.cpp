/*
 * Builds update packages in memory for the updater's tests and takes snapshots of folders to
 * compare. Entries become a manifest of SHA-256 digests with a signature over it, and are zipped
 * together with both. A package is made wrong by signing one list of entries and zipping another,
 * by using a foreign key, or by leaving the signature out. No state is kept between calls.
 */
#include "TestPackages.h"

#include "TestFiles.h"
#include "updater/Manifest.h"
#include "updater/ZipWriter.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

QByteArray TestPackages::zipOf(const QList<Entry> &entries)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"package.zip"_s);
    ZipWriter zip(path);
    for (const Entry &entry : entries)
        zip.add(entry.path, entry.bytes, entry.mode);
    // Comes before the read: a zip archive ends with its central directory, which can be complete
    // only after the last entry.
    zip.close();
    return readFile(path);
}

// Returns just the manifest and signature entries, so the caller decides which files go into the
// archive beside them. Listing other files than those packed gives the mismatches in
// refusedPackages.
QList<TestPackages::Entry> TestPackages::signatureEntries(const QList<Entry> &listed,
                                                          const Ed25519Key &key,
                                                          const QString &version,
                                                          const QString &product)
{
    Manifest::Digests digests;
    for (const Entry &entry : listed)
        digests.insert(entry.path,
                       QCryptographicHash::hash(entry.bytes, QCryptographicHash::Sha256));
    const QByteArray manifest = Manifest::write({product, version, digests});
    // The signature covers the manifest's exact bytes, so the same array is both packed and
    // signed.
    return {{Manifest::EntryName, manifest}, {Manifest::SignatureEntryName, key.sign(manifest)}};
}

QList<TestPackages::Refused> TestPackages::refusedPackages(const QString &server,
                                                           const QByteArray &serverBytes,
                                                           const Ed25519Key &trusted,
                                                           const QString &version)
{
    const Entry program{server, serverBytes, S_IFREG | 0755};
    const Entry changed{server, serverBytes + "tampered", S_IFREG | 0755};
    const Entry extra{u"readme.txt"_s, "read me"};
    // Packs and signs the same list, so digests and entries agree and a refusal has to come from
    // the key or from what the list holds.
    const auto signedBy = [&version](const QList<Entry> &files, const Ed25519Key &key) {
        return zipOf(files + signatureEntries(files, key, version));
    };
    // The extra path is listed and signed with the trusted key like the server program, which
    // leaves the path itself as the reason to refuse.
    const auto escaping = [&](const QString &path) {
        return signedBy({program, {path, "escaped"}}, trusted);
    };
    return {
        {"unsigned", zipOf({program}), u"is not signed: it lacks"_s},
        {"entry changed after signing",
         zipOf(QList<Entry>{changed} + signatureEntries({program}, trusted, version)),
         u"does not match its SHA-256"_s},
        {"signed with another key", signedBy({program}, Ed25519Key::generate()),
         u"not signed with the trusted update key"_s},
        {"manifest misses an entry",
         zipOf(QList<Entry>{program, extra} + signatureEntries({program}, trusted, version)),
         u"readme.txt is not listed in the manifest"_s},
        {"manifest lists an entry too many",
         zipOf(QList<Entry>{program} + signatureEntries({program, extra}, trusted, version)),
         u"lists readme.txt, which the package lacks"_s},
        {"path into the parent folder", escaping(u"../escaped.txt"_s), u"unsafe path"_s},
        {"absolute path", escaping(u"/tmp/escaped.txt"_s), u"unsafe path"_s},
        {"path that climbs out of a sub-folder", escaping(u"data/../../escaped.txt"_s),
         u"unsafe path"_s},
        {"not a zip archive", "PK but not really a zip archive", u"not a readable zip archive"_s},
        {"no server program", signedBy({extra}, trusted), u"lacks the server program"_s},
        {"another product",
         zipOf(QList<Entry>{program}
               + signatureEntries({program}, trusted, version, u"Other Server"_s)),
         u"is for \"Other Server\""_s},
        {"the pools", escaping(u"List.ini"_s), u"List.ini would replace"_s},
        {"the settings", escaping(u"CDSET.INI"_s), u"CDSET.INI would replace"_s},
        {"the catalogue", escaping(u"game.json"_s), u"game.json would replace"_s},
        {"the updater", escaping(u"kuvo.exe"_s), u"kuvo.exe would replace"_s},
        {"a lock file", escaping(u"List.ini.lock"_s), u"List.ini.lock would replace"_s},
        {"a backup of the update", escaping(server + u".kuvo-backup"_s), u"would replace"_s},
    };
}

// The map is sorted by relative path, so two snapshots compare equal whatever order the folder is
// walked in. Folders that hold no files leave no trace in it.
QMap<QString, QByteArray> TestPackages::contentOf(const QString &folder)
{
    QMap<QString, QByteArray> content;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        // The link test comes first, because reading a link would follow it and record the
        // target's bytes instead.
        content.insert(QDir(folder).relativeFilePath(file.filePath()),
                       file.isSymLink() ? "-> " + file.symLinkTarget().toUtf8()
                                        : readFile(file.filePath()));
    }
    return content;
}
