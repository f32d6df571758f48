#pragma once

#include "common/IniDocument.h"
#include "store/FileStamp.h"

#include <QString>

#include <functional>

// An INI file on disk, read through a cache and written atomically.
//
// document() parses the file only when its size, time or identity changed since the last look, so
// an operation on an unchanged file parses nothing while an operator's edit is seen by the next
// operation. update() applies a whole operation's changes and commits them once: a temporary file
// in the same folder, flushed, renamed over the old one. A crash or a full disk never leaves a
// half-written file, and a refused write leaves the previous content as it was.
class IniFile final
{
public:
    explicit IniFile(QString path);
    Q_DISABLE_COPY_MOVE(IniFile)

    const QString &path() const { return m_path; }
    bool exists() const;

    // The file's content; empty when the file is missing. Throws FileError when it cannot be read.
    const IniDocument &document();

    // Runs `change` on the current content and saves the result, unless nothing changed.
    // Throws what `change` throws, or FileError naming the file when the write is refused;
    // either way the file keeps its previous content.
    void update(const std::function<void(IniDocument &)> &change);

private:
    void commit(const IniDocument &document);

    QString m_path;
    IniDocument m_document;
    FileStamp m_stamp;
    bool m_loaded = false;
};
