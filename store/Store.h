#pragma once

#include "store/Accounts.h"
#include "store/CdKeys.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QString>

// The store of one data folder, opened the one way every program opens it: the settings of
// cdset.ini, the key list List.ini with the lock that keeps its writers apart, and the CD-key and
// account operations on it. Each owner (the service, the console, rolvan-admin) opens its own;
// their transactions keep their writes apart.
class Store final
{
public:
    // List.ini and cdset.ini in `folder`.
    explicit Store(const QString &folder);
    // A key list of any name and its settings file: rolvan-admin --list.
    Store(const QString &listPath, const QString &settingsPath);
    Q_DISABLE_COPY_MOVE(Store)

    const QString &listPath() { return m_list.file().path(); }
    const QString &settingsPath() const { return m_settingsPath; }

    Settings &settings() { return m_settings; }
    KeyList &list() { return m_list; }
    CdKeys &cdKeys() { return m_cdKeys; }
    Accounts &accounts() { return m_accounts; }

    // Reads List.ini ahead and builds the pick indexes, so that the first request costs what
    // the next does. Throws FileError when the file cannot be read.
    void prepare();

private:
    QString m_settingsPath;
    Settings m_settings;
    KeyList m_list;
    CdKeys m_cdKeys;
    Accounts m_accounts;
};
