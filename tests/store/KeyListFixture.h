#pragma once

#include "KeyListText.h"
#include "TestFiles.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using Qt::StringLiterals::operator""_s;

// Not the default key: every operation has to take it from cdset.ini.
inline constexpr quint16 StoreKey = 4660;

// A List.ini in a temporary folder, with the cdset.ini that names its store key.
struct KeyListFixture
{
    // Writes cdset.ini and makes a fresh KeyList, so that no cache hides the new settings. Pools
    // made on the earlier KeyList must be dropped first.
    KeyList &reopen(const QByteArray &setupLines)
    {
        list.reset();
        settings.reset();
        const QString settingsPath = dir.filePath(u"cdset.ini"_s);
        writeFile(settingsPath,
                  "[setup]\nstore_key=" + QByteArray::number(StoreKey) + '\n' + setupLines);
        settings = std::make_unique<Settings>(settingsPath);
        list = std::make_unique<KeyList>(listPath, *settings);
        return *list;
    }

    // Writes List.ini; "<text>" stands for the stored form of text.
    void writeList(const QString &text) const
    {
        writeFile(listPath, withStoredTexts(StoreKey, text).toUtf8());
    }
    QString listText() const { return QString::fromUtf8(readFile(listPath)); }
    bool listExists() const { return QFile::exists(listPath); }
    // The folder's files but List.ini's lock file, which every writer leaves in place.
    QStringList folderEntries() const
    {
        QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
        files.removeOne(u"List.ini.lock"_s);
        return files;
    }

    QTemporaryDir dir;
    const QString listPath = dir.filePath(u"List.ini"_s);
    std::unique_ptr<Settings> settings;
    std::unique_ptr<KeyList> list;
};
