/*
 * Turns a zip archive into a list of files fit to install, or throws before anything is unpacked.
 * The constructor decides in a fixed order: it sorts the entries by name, checks the signature
 * over the raw manifest bytes, parses the manifest only then, matches entries and digests both
 * ways, and finally reads the contents through to compare their hashes. A later read() repeats the
 * hash check on the bytes it hands out.
 */
#include "updater/UpdatePackage.h"

#include "updater/Ed25519Key.h"
#include "updater/Manifest.h"
#include "updater/StagedInstall.h"
#include "updater/UpdateErrors.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Both limits bound the memory spent on entries that are read before the signature has been
// checked.
constexpr qsizetype ManifestLimit = 1024 * 1024;
constexpr qsizetype SignatureSize = 64;
// Never group- or world-writable, whatever the archive says: the permissions are not signed.
constexpr quint32 AllowedPermissions = 0755;
constexpr quint32 DefaultPermissions = 0644;

// With no Unix mode the type bits are 0, and only the trailing slash of a folder name counts
// against the entry. A symbolic link, 0120777, has the type 0120000 and is refused.
bool isPlainFile(const QString &name, std::optional<quint32> mode)
{
    const quint32 type = mode.value_or(0) & S_IFMT;
    return !name.endsWith(u'/') && (type == 0 || type == S_IFREG);
}

// A path below the folder: relative, with no empty, "." or ".." part and no backslash (a
// separator where the package may have been made).
bool isSafePath(const QString &path)
{
    // Splitting keeps empty parts, so "/a" gives "" and "a" and is refused, as are "a//b" and an
    // empty name.
    const QStringList parts = path.split(u'/');
    return !path.contains(u'\\')
           && std::none_of(parts.begin(), parts.end(), [](const QString &part) {
                  return part.isEmpty() || part == u"."_s || part == u".."_s;
              });
}

// What the cafe and the running programs keep in the folder: the pools, the settings, the
// catalogue, the updater itself, the lock files and the update's backups. A package brings
// programs, never these.
bool isInstallationData(const QString &path)
{
    static const QStringList names = {u"List.ini"_s, u"cdset.ini"_s, u"game.json"_s, u"kuvo.exe"_s};
    return names.contains(path, Qt::CaseInsensitive)
           || path.endsWith(u".lock"_s, Qt::CaseInsensitive)
           || path.endsWith(StagedInstall::BackupSuffix, Qt::CaseInsensitive);
}

// 0775 becomes 0755, and 04755 loses its set-user-ID bit; a missing mode, or one with no allowed
// bits left, becomes 0644.
quint32 permissions(std::optional<quint32> mode)
{
    const quint32 bits = mode.value_or(0) & AllowedPermissions;
    return bits != 0 ? bits : DefaultPermissions;
}

} // namespace

UpdatePackage::UpdatePackage(const QString &path, const Ed25519Key &trustedKey)
    : m_zip(path)
{
    std::optional<qint64> manifestAt;
    std::optional<qint64> signatureAt;
    QList<qint64> fileIndexes;
    QSet<QString> names;
    for (qint64 index = 0; index < m_zip.count(); ++index) {
        const QString name = m_zip.name(index);
        // Digests are looked up by name, so two entries of one name would share a digest, and a
        // second manifest would displace the first.
        if (names.contains(name))
            throw PackageError(u"the package holds %1 twice"_s.arg(name));
        names.insert(name);
        if (name == Manifest::EntryName)
            manifestAt = index;
        else if (name == Manifest::SignatureEntryName)
            signatureAt = index;
        else
            fileIndexes.append(index);
    }
    if (!manifestAt || !signatureAt)
        throw PackageError(u"the package is not signed: it lacks %1 or %2"_s.arg(
            Manifest::EntryName, Manifest::SignatureEntryName));

    const QByteArray manifest = readSmall(*manifestAt, ManifestLimit);
    if (!trustedKey.verify(manifest, readSmall(*signatureAt, SignatureSize)))
        throw PackageError(u"the package is not signed with the trusted update key"_s);
    const Manifest::Contents contents = Manifest::read(manifest);
    const Manifest::Digests &digests = contents.digests;
    m_product = contents.product;
    m_version = contents.version;

    for (const qint64 index : fileIndexes) {
        const QString name = m_zip.name(index);
        const std::optional<quint32> mode = m_zip.unixMode(index);
        if (!isPlainFile(name, mode))
            throw PackageError(u"the package entry %1 is not a plain file"_s.arg(name));
        if (!isSafePath(name))
            throw PackageError(u"the package entry %1 has an unsafe path"_s.arg(name));
        if (isInstallationData(name))
            throw PackageError(
                u"the package entry %1 would replace the installation's own data"_s.arg(name));
        if (!digests.contains(name))
            throw PackageError(u"the package entry %1 is not listed in the manifest"_s.arg(name));
        m_files.append({index, name, digests.value(name), permissions(mode)});
    }
    // The loop above showed that the entries are all listed; this shows the reverse, so the two
    // sets are equal.
    for (auto it = digests.keyBegin(); it != digests.keyEnd(); ++it) {
        if (!holds(*it))
            throw PackageError(u"the manifest lists %1, which the package lacks"_s.arg(*it));
    }
    for (const File &file : std::as_const(m_files))
        read(file, [](QByteArrayView) {});
}

bool UpdatePackage::holds(const QString &path) const
{
    return std::any_of(m_files.begin(), m_files.end(),
                       [&path](const File &file) { return file.path == path; });
}

// The digest is known only after the last piece, so `sink` has received everything by the time a
// mismatch throws. A caller must not rely on the bytes until this returns.
void UpdatePackage::read(const File &file, const std::function<void(QByteArrayView)> &sink) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    m_zip.read(file.index, [&](QByteArrayView piece) {
        hash.addData(piece);
        sink(piece);
    });
    if (hash.result() != file.digest)
        throw PackageError(u"%1 does not match its SHA-256 in the manifest"_s.arg(file.path));
}

QByteArray UpdatePackage::readSmall(qint64 index, qsizetype limit) const
{
    QByteArray bytes;
    m_zip.read(index, [&](QByteArrayView piece) {
        // Tested before appending, so the result never outgrows the limit: with a limit of 64, 64
        // bytes pass and a 65th throws.
        if (bytes.size() + piece.size() > limit)
            throw PackageError(u"%1 is too large"_s.arg(m_zip.name(index)));
        bytes.append(piece);
    });
    return bytes;
}
