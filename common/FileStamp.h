#pragma once

#include <QString>

// What tells one state of a file from another without reading it: size, modification time and
// identity (a file renamed over it is another file, even with the same size and time).
struct FileStamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;

    static FileStamp of(const QString &path);
    // The file behind an open handle, wherever it stands or moves.
    static FileStamp ofHandle(int handle);
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};
