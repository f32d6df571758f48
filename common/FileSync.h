#pragma once

#include <QString>

// Getting written data onto the disk, which the portable file classes leave to the system.

// Waits until the file's data, and what it takes to read it back, has reached the disk. False,
// with errno set, when the system reports that it could not be written.
bool syncFileToDisk(int handle);

// Waits until the entries of the folder (a file renamed into it or created in it) have reached
// the disk, so that after a power cut the folder shows the new file and not the old one. False,
// with errno set, when the system reports that they could not be written.
bool syncFolderToDisk(const QString &folder);
