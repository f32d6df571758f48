#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

// The processes of this machine that the updater may end, as Linux's /proc shows them.
namespace ServerProcesses {

struct Running
{
    qint64 pid;
    QByteArray program; // the path of its program file, as the system reports it
};

// The processes whose program file can be read (those of other users may be hidden).
QList<Running> list();

// True when `program` is a program file named `name`: its file name, or the whole path, equals
// `name` once both have their letters a to z upper-cased.
bool matches(const QByteArray &program, const QString &name);

// Kills every other process that matches `name`, pass after pass, until none is left or more
// than `limit` has passed.
void end(const QString &name, std::chrono::milliseconds limit);

} // namespace ServerProcesses
