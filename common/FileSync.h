#pragma once

// Getting written data onto the disk, which the portable file classes leave to the system.

// Waits until the file's data, and what it takes to read it back, has reached the disk. False,
// with errno set, when the system reports that it could not be written.
bool syncFileToDisk(int handle);
