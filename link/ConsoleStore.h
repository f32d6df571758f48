#pragma once

#include "common/FileStamp.h"
#include "store/Store.h"
#include "store/UsageEvent.h"

#include <QFileSystemWatcher>
#include <QObject>

// The pools' files as a console keeps them: a store of its own on List.ini and cdset.ini,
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

    Settings &settings() { return m_store.settings(); }
    CdKeys &cdKeys() { return m_store.cdKeys(); }
    Accounts &accounts() { return m_store.accounts(); }

Q_SIGNALS:
    // Another writer replaced List.ini; the console's own commits are told by CdKeys and Accounts.
    void listReplaced();
    // A release of the console's own edits, once it is kept in List.ini.
    void usage(const UsageEvent &event);

private:
    void folderChanged();

    Store m_store;
    FileStamp m_listStamp;
    QFileSystemWatcher m_watch;
};
