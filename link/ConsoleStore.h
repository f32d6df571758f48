#pragma once

#include "common/FileStamp.h"
#include "store/Accounts.h"
#include "store/CdKeys.h"
#include "store/KeyList.h"
#include "store/Settings.h"
#include "store/UsageEvent.h"

#include <QFileSystemWatcher>
#include <QObject>

// The pools' files as a console keeps them: store objects of its own on List.ini and cdset.ini,
// beside the service's (in this process or another), whose transactions keep their writes apart;
// and a watch on the folder that tells when another writer (the service, rolvan-admin) replaced
// List.ini.
class ConsoleStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConsoleStore)

public:
    // `folder` holds List.ini and cdset.ini.
    explicit ConsoleStore(const QString &folder, QObject *parent = nullptr);

    Settings &settings() { return m_settings; }
    CdKeys &cdKeys() { return m_cdKeys; }
    Accounts &accounts() { return m_accounts; }

Q_SIGNALS:
    // Another writer replaced List.ini; the console's own commits are told by CdKeys and Accounts.
    void listReplaced();
    // A release of the console's own edits, once it is kept in List.ini.
    void usage(const UsageEvent &event);

private:
    void folderChanged();

    QString m_listPath;
    Settings m_settings;
    KeyList m_list;
    CdKeys m_cdKeys;
    Accounts m_accounts;
    FileStamp m_listStamp;
    QFileSystemWatcher m_watch;
};
