#include "common/DataFolder.h"

namespace {

const QString BuiltDataFolder = QStringLiteral(ROLVAN_DATA_FOLDER);

} // namespace

QString dataFolder(const QString &programFolder)
{
    // systemd lists one folder per StateDirectory= entry, separated by colons.
    QString given = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
    if (!given.isEmpty())
        return given;
    return dataBesideProgram() ? programFolder : BuiltDataFolder;
}

bool dataBesideProgram()
{
    return BuiltDataFolder.isEmpty();
}
