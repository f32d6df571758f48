#include "common/DataFolder.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

const QString BuiltDataFolder = QString::fromUtf8(ROLVAN_DATA_FOLDER);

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

QString programFile()
{
    // Linux names the running program's file here; another system has its own call.
    return QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
}
