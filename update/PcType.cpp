#include "update/PcType.h"

QString PcType()
{
    return QStringLiteral(ROLVAN_PC_TYPE);
}
