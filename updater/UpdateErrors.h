#pragma once

#include "common/Errors.h"

// An update package was refused before anything was changed; the message says why.
class PackageError final : public Error
{
public:
    using Error::Error;
};

// A key could not be read, made or used.
class KeyError final : public Error
{
public:
    using Error::Error;
};

// The new server program did not start.
class StartError final : public Error
{
public:
    using Error::Error;
};
