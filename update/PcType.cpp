/*
 * Returns the PC type fixed at compile time by the ROLVAN_PC_TYPE macro.
 */
#include "update/PcType.h"

using namespace Qt::StringLiterals;

QString PcType()
{
    return QString::fromUtf8(ROLVAN_PC_TYPE);
}
