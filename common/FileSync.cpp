#include "common/FileSync.h"

#include <unistd.h>

bool syncFileToDisk(int handle)
{
    return ::fdatasync(handle) == 0;
}
