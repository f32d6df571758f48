#pragma once

#include "common/FileStamp.h"
#include "common/IniDocument.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <vector>

// An INI file on disk, read through a cache and changed in transactions.
//
// document() parses the file only when its size, time or identity changed since the last look, so
// an operation on an unchanged file parses nothing while an operator's edit is seen by the next
// operation. Readers need no lock: a commit replaces the file by an atomic rename.
//
// update() is one transaction: it takes the file's lock, which every program of the installation
// takes before it writes, looks at the file again inside the lock, applies the change and commits
// it once (AtomicFile). So a second writer, a crash or a full disk never loses a change that was
// reported as done, and a refused write leaves the previous content byte for byte. Calls of
// update() made inside a transaction join it, so that several operations commit together.
class IniFile final
{
public:
    // How long a writer waits for another program's transaction before it reports an error.
    static constexpr std::chrono::milliseconds LockTimeout{2000};
    // For the server's own thread, which also answers the network: one try, no wait.
    static constexpr std::chrono::milliseconds NoWait{0};

    explicit IniFile(QString path);
    Q_DISABLE_COPY_MOVE(IniFile)

    const QString &path() const { return m_path; }
    bool exists() const;
    // Throws FileError "<path> does not exist", or why the file cannot be looked at (a folder shut
    // to the user is no missing file).
    void requireExisting() const;

    // The file's content; empty when the file is missing. Inside a transaction, the content as
    // changed so far. Throws FileError when it cannot be read.
    const IniDocument &document();
    // The content as the last read that succeeded found it (empty before one), for a reader that
    // carries on while the file cannot be read.
    const IniDocument &lastRead() const { return m_document; }
    // Grows each time document() reads the file anew, so that what is derived from the content
    // can tell a fresh document from the one it saw, edited.
    quint64 generation() const { return m_generation; }

    // Runs `change` on the current content and saves the result, unless nothing changed. Waits up
    // to `lockTimeout` for the lock (0: not at all). Throws what `change` throws, LockError when
    // the lock is not granted in time, or FileError naming the file when the write is refused;
    // either way the file keeps its previous content.
    void update(const std::function<void(IniDocument &)> &change,
                std::chrono::milliseconds lockTimeout = LockTimeout);

    // Runs `action` once the changes made so far are on disk: at once outside a transaction,
    // after the commit inside one, and not at all when the transaction fails.
    void whenCommitted(std::function<void()> action);

private:
    const IniDocument &load();
    void reportUnreadableLines();
    void commit(const IniDocument &document);

    QString m_path;
    IniDocument m_document;
    FileStamp m_stamp;
    bool m_loaded = false;
    quint64 m_generation = 0;
    QSet<qsizetype> m_reportedLines; // unreadable as of the last read, and logged
    bool m_inTransaction = false;
    bool m_leftoversRemoved = false;
    std::vector<std::function<void()>> m_afterCommit;
};
