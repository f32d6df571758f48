#pragma once

#include <QColor>
#include <QString>

using Qt::StringLiterals::operator""_s;

// The console's one colour for what needs the operator: a pool with no free entry, an endpoint
// that does not listen, a key box whose pool is not the one shown.
inline QColor warningColor()
{
    return {0x9b, 0x1c, 0x1c};
}

inline QString warningStyleSheet()
{
    return u"color: #9b1c1c"_s;
}
