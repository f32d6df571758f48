#pragma once

#include <QString>

// Counts the commits of List.ini in a folder: an atomic write renames a finished temporary file
// over it, a write in place would show as a closed written file. Linux (inotify).
class CommitCounter final
{
public:
    explicit CommitCounter(const QString &folder);
    ~CommitCounter();
    Q_DISABLE_COPY_MOVE(CommitCounter)

    int commits();

private:
    int m_fd;
    int m_commits = 0;
};
