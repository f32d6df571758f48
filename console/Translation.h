#pragma once

class QCoreApplication;

// Shows the console in Korean: installs the console's own translation, built into the program,
// and Qt's Korean texts for its standard dialogs where the system has them. The console's texts
// stay in English where a translation is missing.
void installTranslation(QCoreApplication &app);
