#pragma once

#include "store/IniFile.h"
#include "store/OperatorView.h"
#include "store/UsageEvent.h"

#include <QObject>
#include <QSet>

#include <optional>

class IniDocument;
class KeyList;

// The account pools: hand-out, release, expiry and the operator's edits. Every operation reads
// List.ini through its cache once and commits at most once.
class Accounts final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Accounts)

public:
    // How use times are written to the section ID_UseTime and read back, in local time.
    static const QString UseTimeFormat;

    struct Row
    {
        QString id;       // clear text
        QString password; // clear text
        QString suffix;   // the number that keeps entry names distinct; may be empty
        QString holderIp;
        qsizetype unreadableLine = 0; // the List.ini line of an entry that does not decode
    };

    explicit Accounts(KeyList &list, QObject *parent = nullptr);

    // The entry name of an account: stored ID, then "_" and the suffix when there is one.
    QString entryName(const QString &clearId, const QString &suffix);

    // The first free account of the service in file order; false, outputs untouched, when none
    // or when `service` names no account pool. An entry that does not decode is passed over and
    // logged once per version of the file.
    bool Get_AutoLoginId(const QString &service, const QString &param, QString &id,
                         QString &password, QString &uniqNum);
    // Releases everything `ip` holds (as replaced), then records it as the holder of the account
    // (its ID in clear text and its suffix) with the time; accountsChanged() follows.
    void replaceHoldingsWith(const QString &service, const QString &clearId, const QString &suffix,
                             const QString &ip);
    // Releases every account and CD key `ip` holds and its use time, for `reason`, and
    // accountsChanged() when a holding went. Whether one did.
    bool releaseEverythingOf(const QString &ip, UsageEvent::Reason reason);
    // The IP that holds the account (its ID in clear text and its suffix); empty when none does.
    QString Get_UseLoginId_Ip(const QString &service, const QString &clearId,
                              const QString &suffix);

    // One expiry pass: when expiry is on, every client whose last account hand-out lies more than
    // the configured whole hours away loses all it holds. A use time that does not parse stops the
    // pass there with a ConversionError naming the record; what went before it stays released.
    // The lock is waited for up to `lockTimeout`; LockError when it is not had by then.
    void Check_TimeOut(std::chrono::milliseconds lockTimeout = IniFile::LockTimeout);

    // The operator's side. No rows for a section that is no account pool; an entry that does not
    // decode is a row with its line, never an error.
    QList<Row> rows(const QString &service);
    // The account pools of List.ini: the sections that hold accounts.
    QStringList services();
    // The account pool `service` names, as List.ini spells it; empty when it names none.
    QString poolName(const QString &service);
    // Free and held accounts of the pool, without decoding one.
    PoolTally tally(const QString &service);
    // The entry name of the first account of the pool with this ID, if there is one.
    std::optional<QString> entryOfId(const QString &service, const QString &clearId);
    // Stores a new password for the account; its holder keeps it. Throws RefusedTextError,
    // writing nothing, for a password that cannot be stored.
    void replacePassword(const QString &service, const QString &entryName,
                         const QString &clearPassword);
    // Throws RefusedTextError, writing nothing, for an ID or password that cannot be stored.
    void addAccount(const QString &service, const QString &clearId, const QString &clearPassword,
                    quint32 suffix);
    // Each entry is removed, and its holder's use time with it; holder records stay.
    void deleteAccounts(const QString &service, const QStringList &entryNames);
    // The holder record goes, and the holder's use time; the account stays listed.
    void resetAccount(const QString &service, const QString &entryName);

Q_SIGNALS:
    // The account pools or their holders changed: an account view shows stale rows.
    void accountsChanged();

private:
    void noteUndecodable(const IniDocument &list, const QString &service, const QString &name);
    void emitWhenCommitted();

    KeyList &m_list;
    quint64 m_loggedGeneration = 0;
    QSet<QString> m_loggedUndecodable; // service and entry name, for this version of the file
};
