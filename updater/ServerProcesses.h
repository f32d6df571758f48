#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

// The server processes of one installation, as the system shows them: which ones run, ending
// them, and watching a new one start. Linux (/proc, pidfds); the one file to replace on another
// system.
namespace ServerProcesses {

struct Running
{
    qint64 pid;
    QByteArray program; // the path of its program file, as the system reports it
};

// The processes whose program file can be read (those of other users may be hidden).
QList<Running> list();

// True when `program`, as list() reports it, is the file `serverFile` (an absolute path with its
// folder resolved), also once that file has been deleted or renamed away while it runs.
bool isServerProgram(const QByteArray &program, const QString &serverFile);

// Ends every other process running `serverFile`: SIGTERM, up to `termWait` for them to end, then
// SIGKILL and up to `killWait` more. Signals go through pidfds, so a pid reused meanwhile is never
// hit. Throws StartError when one still runs after that.
void end(const QString &serverFile, std::chrono::milliseconds termWait,
         std::chrono::milliseconds killWait);

// Starts `serverFile` in `folder` and watches it: true once that very process holds its lock on
// `lockFile` (the single-instance lock), or still runs after `settle`; false when it ends before
// either, or cannot start. Anyone else's lock or name says nothing about it.
bool startAndWatch(const QString &serverFile, const QString &folder, const QString &lockFile,
                   std::chrono::milliseconds settle);

} // namespace ServerProcesses
