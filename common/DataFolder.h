#pragma once

#include <QString>

// Where an installation keeps its files (List.ini, cdset.ini, game.json, report/): the folder a
// service manager gives the server (systemd's STATE_DIRECTORY), else the one the build was made
// for (a package sets ROLVAN_DATA_FOLDER: /var/lib/rolvan-server), else the program's own folder,
// as an unpacked installation has it.
QString dataFolder(const QString &programFolder);

// The running program's file, known before any application object exists.
QString programFile();

// Whether this build keeps the files beside the program. Only such an installation may replace its
// own programs: a package's belong to the system and its package manager.
bool dataBesideProgram();
