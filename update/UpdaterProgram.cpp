#include "update/UpdaterProgram.h"

#include "common/Errors.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

void WriteUpdaterProgram(const QString &path)
{
    QFile resource(u":/UPDATE"_s);
    if (!resource.open(QIODevice::ReadOnly))
        throw FileError(u"cannot write %1: the program carries no updater"_s.arg(path));
    const QByteArray program = resource.readAll();

    QSaveFile file(path);
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                            | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(executable)
        || file.write(program) != program.size() || !file.commit())
        throw FileError(u"cannot write %1: %2"_s.arg(path, file.errorString()));
}
