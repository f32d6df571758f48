#pragma once

#include <QIcon>

// The program's own pictures, drawn in code so that they scale cleanly and need no files.

// The program icon in 16, 32, 48, 64, 128 and 256 pixels square.
QIcon programIcon();

// The 16 x 16 pictures of the tab strip, indexes 0 to 4 (0 and 4 are spares of the set).
inline constexpr int TabPictureCount = 5;
QIcon tabPicture(int index);
