#pragma once

#include <QString>

#include <stdexcept>

// Failures are exceptions; each kind tells the caller what went wrong, the message says it to
// people.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString())
    {}
    QString message() const { return QString::fromStdString(what()); }
};

// A text that should hold a number or hexadecimal digits does not.
class ConversionError final : public Error
{
public:
    using Error::Error;
};

// A file could not be read or written; the message names the file.
class FileError : public Error
{
public:
    using Error::Error;
};

// A file could not be written because its lock could not be taken: another program holds it, or
// the lock file cannot be opened. Nothing was read or changed; the same change may succeed later.
class LockError final : public FileError
{
public:
    explicit LockError(const QString &message, bool heldByAnother = false)
        : FileError(message)
        , m_heldByAnother(heldByAnother)
    {}
    // Another program holds the lock; else the lock file cannot be opened or locked at all.
    bool heldByAnother() const { return m_heldByAnother; }

private:
    bool m_heldByAnother;
};

// A text was refused before it could be stored, because storing it would lose or corrupt data.
class RefusedTextError final : public Error
{
public:
    using Error::Error;
};
