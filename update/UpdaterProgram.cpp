#include "update/UpdaterProgram.h"

#include "common/AtomicFile.h"
#include "common/Errors.h"

#include <QFile>

using namespace Qt::StringLiterals;

void WriteUpdaterProgram(const QString &path)
{
    QFile resource(u":/UPDATE"_s);
    if (!resource.open(QIODevice::ReadOnly))
        throw FileError(u"Cannot write %1: the program carries no updater"_s.arg(path));
    const QByteArray program = resource.readAll();

    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                            | QFileDevice::ReadOther | QFileDevice::ExeOther;
    SaveFile(path, program, executable);
}
