#pragma once

#include "common/Errors.h"

#include <QString>

using Qt::StringLiterals::operator""_s;

// The tool's name, which its usage texts and error lines start with.
inline const QString ProgramName = u"rolvan-admin"_s;

// The command line itself is wrong: no command, an unknown one, or the wrong arguments.
class UsageError final : public Error
{
public:
    using Error::Error;
};

// A well-formed command that cannot be carried out, for example an entry that is not listed.
class CommandError final : public Error
{
public:
    using Error::Error;
};
