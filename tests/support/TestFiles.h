#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers for tests that work on real files in a temporary folder.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Makes a file unreadable for as long as it lives, for root too, who reads whatever the modes say:
// a folder stands in its place meanwhile.
class UnreadableFile final
{
public:
    explicit UnreadableFile(QString path);
    ~UnreadableFile() { restore(); }
    UnreadableFile(const UnreadableFile &) = delete;
    UnreadableFile &operator=(const UnreadableFile &) = delete;

    // The file is back as it was.
    void restore();

private:
    QString m_path;
    bool m_restored = false;
};
