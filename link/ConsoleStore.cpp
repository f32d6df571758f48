#include "link/ConsoleStore.h"

ConsoleStore::ConsoleStore(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_store(folder)
    , m_listStamp(FileStamp::of(m_store.listPath()))
{
    m_store.list().setUsageObserver([this](const UsageEvent &event) { Q_EMIT usage(event); });
    // A commit renames a new file over List.ini: the folder changes, the old file's watch would
    // end with it.
    m_watch.addPath(folder);
    connect(&m_watch, &QFileSystemWatcher::directoryChanged, this, &ConsoleStore::folderChanged);
    // The console's own commits are no news to it: they say so before the folder does.
    const auto ownCommit = [this] {
        m_listStamp = FileStamp::of(m_store.listPath());
    };
    connect(&m_store.cdKeys(), &CdKeys::cdKeysChanged, this, ownCommit);
    connect(&m_store.accounts(), &Accounts::accountsChanged, this, ownCommit);
}

void ConsoleStore::folderChanged()
{
    const FileStamp stamp = FileStamp::of(m_store.listPath());
    if (stamp == m_listStamp)
        return;
    m_listStamp = stamp;
    Q_EMIT listReplaced();
}
