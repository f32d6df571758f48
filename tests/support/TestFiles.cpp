/*
 * Writes and reads whole files for tests, and swaps a file for a folder of the same name and back.
 * A failed write or swap ends the test program through qFatal, while a failed open for reading
 * gives empty bytes.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <utility>

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("writeFile: cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

UnreadableFile::UnreadableFile(QString path)
    : m_path(std::move(path))
{
    // The rename has to come first: mkdir fails as long as the file still holds the name.
    if (!QFile::rename(m_path, m_path + u".readable") || !QDir().mkdir(m_path))
        qFatal("cannot make %s unreadable", qPrintable(m_path));
}

void UnreadableFile::restore()
{
    // Sets the flag and tells its old value in one step, so the destructor does nothing after an
    // early restore().
    if (std::exchange(m_restored, true))
        return;
    if (!QDir().rmdir(m_path) || !QFile::rename(m_path + u".readable", m_path))
        qFatal("cannot make %s readable again", qPrintable(m_path));
}
