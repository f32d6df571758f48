#include "link/ConsoleStore.h"

#include <QDir>

using namespace Qt::StringLiterals;

ConsoleStore::ConsoleStore(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_listPath(QDir(folder).filePath(u"List.ini"_s))
    , m_settings(QDir(folder).filePath(u"cdset.ini"_s))
    , m_list(m_listPath, m_settings)
    , m_cdKeys(m_list)
    , m_accounts(m_list)
    , m_listStamp(FileStamp::of(m_listPath))
{
    m_list.setUsageObserver([this](const UsageEvent &event) { Q_EMIT usage(event); });
    // A commit renames a new file over List.ini: the folder changes, the old file's watch would
    // end with it.
    m_watch.addPath(folder);
    connect(&m_watch, &QFileSystemWatcher::directoryChanged, this, &ConsoleStore::folderChanged);
    // The console's own commits are no news to it: they say so before the folder does.
    const auto ownCommit = [this] {
        m_listStamp = FileStamp::of(m_listPath);
    };
    connect(&m_cdKeys, &CdKeys::cdKeysChanged, this, ownCommit);
    connect(&m_accounts, &Accounts::accountsChanged, this, ownCommit);
}

void ConsoleStore::folderChanged()
{
    const FileStamp stamp = FileStamp::of(m_listPath);
    if (stamp == m_listStamp)
        return;
    m_listStamp = stamp;
    Q_EMIT listReplaced();
}
