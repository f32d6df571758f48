#pragma once

#include "common/FileStamp.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <optional>

// A whole file written so that it is never half-written and never reported as written when it is
// not. The bytes go into a temporary file beside the target; every write and the final flush are
// checked, the data is synced to disk, and only then is the temporary file renamed over the
// target; the folder is synced after the rename, so that the new file survives a power cut. On any
// failure the temporary file is removed, the target keeps its content byte for byte, and FileError
// "Cannot write <path>: <the system's reason>" is thrown.
class AtomicFile final
{
public:
    explicit AtomicFile(QString path);
    // Removes the temporary file of a write that was not committed.
    ~AtomicFile();
    Q_DISABLE_COPY_MOVE(AtomicFile)

    const QString &path() const { return m_path; }

    // Creates the temporary file. The new file gets `permissions`, or else those of the file it
    // replaces, or else 0660 (SharedFileMode), whatever the umask.
    void open(std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    void write(QByteArrayView bytes);
    // Puts the written file in place of the target; returns the stamp of the file written, which
    // stays its own whatever stands at the path afterwards.
    FileStamp commit();
    void cancel();

    // Removes the temporary files that writers ended in mid-write left beside `path`. Only safe
    // where no other writer of `path` can be at work, as under the file's lock.
    static void removeLeftovers(const QString &path);

private:
    [[noreturn]] void fail(const QString &reason);

    QString m_path;
    QFile m_temporary;
};

// Writes a whole file at once with AtomicFile.
void SaveFile(const QString &path, QByteArrayView bytes,
              std::optional<QFileDevice::Permissions> permissions = std::nullopt);
