#pragma once

#include "store/OperatorView.h"
#include "store/UsageEvent.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class KeyList;

// The CD-key pools: hand-out, release and the operator's edits. Every operation reads List.ini
// through its cache once and commits at most once; operations run inside one IniFile transaction
// commit together.
class CdKeys final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CdKeys)

public:
    static const QStringList GameTypes; // "Diablo2", "Diablo2_Exp", "WarCraft3", "WarCraft3_Exp"
    static const QStringList PairTypes; // the base types: "Diablo2", "WarCraft3"

    struct Row
    {
        QString key; // clear text; empty for an entry that does not decode
        bool enabled;
        QString holderIp;
        qsizetype unreadableLine = 0; // the List.ini line of an entry that does not decode
    };

    explicit CdKeys(KeyList &list, QObject *parent = nullptr);

    // A free enabled key of the game type in clear text, at random or in file order as the
    // settings say; empty when there is none. Marks nothing.
    QString Get_Cdkey(const QString &gameType);
    // Records `ip` as the holder of the key (in clear text) and as the last hand-out of the game
    // type; cdKeysChanged() follows. A key `ip` holds already stays held, without a new hand-out.
    void Set_Cdkey(const QString &gameType, const QString &clearKey, const QString &ip);
    // Releases every CD key `ip` holds, for `reason`; true when one went.
    bool Clear_Cdkey(const QString &ip, UsageEvent::Reason reason);
    // Clear_Cdkey, and cdKeysChanged() when a key went. Whether one did.
    bool Clear_All_Key(const QString &ip, UsageEvent::Reason reason);
    // The IP that holds the key (in clear text); empty when none does.
    QString Get_UseCdkey_Ip(const QString &clearKey);
    // The keys of the game type `ip` holds, in clear text, in the order of "UseCdkey"; costs the
    // number of holders, not the size of the pool.
    QStringList heldBy(const QString &gameType, const QString &ip);

    // The partner of a pair type ("Diablo2" and "Diablo2_Exp", "WarCraft3" and
    // "WarCraft3_Exp"): a client is handed one key of each at once.
    static QString pairPartner(const QString &gameType);

    // The operator's side. An entry that does not decode is a row with its line, never an error.
    QList<Row> rows(const QString &gameType);
    // Changes whenever the keys of the section or their flags change, or the file is read anew;
    // holders aside. A view whose stamp is unchanged needs only `holders`.
    quint64 listingStamp(const QString &gameType);
    // The held keys of the section in clear text and their holders' IPs; costs the number of
    // holders, not the size of the pool.
    QHash<QString, QString> holders(const QString &gameType);
    // Builds the pick index of every game now, as a request would on first use.
    void prepare();
    // Free, held and switched-off keys of the section, at the same cost as `holders`.
    PoolTally tally(const QString &gameType);
    // The tallies of a pair by its base type ("Diablo2"), at twice that cost.
    PairTally pairTally(const QString &baseType);
    // New keys go in enabled, or switched off as the key listed in another letter case is;
    // listed keys stay as they are; blank texts are skipped. Returns how many keys were new;
    // cdKeysChanged() follows when one was. Throws RefusedTextError, writing nothing, for a key
    // that cannot be stored. Pasted text goes through addPastedKeys (store/PastedKeys.h).
    int addKeys(const QString &gameType, const QStringList &clearKeys);
    void setKeyEnabled(const QString &gameType, const QString &clearKey, bool enabled);
    // Writes the enabled flag of each key in one commit; a key not listed yet is added. Returns
    // how many were added; cdKeysChanged() follows a change. Throws RefusedTextError, writing
    // nothing, for a key that cannot be stored.
    int setKeysEnabled(const QString &gameType, const QList<std::pair<QString, bool>> &clearKeys);
    void deleteKeys(const QString &gameType, const QStringList &clearKeys);
    // Frees the key, and the holder's key of the partner type with it when the two went out as a
    // pair.
    void resetKey(const QString &gameType, const QString &clearKey);

Q_SIGNALS:
    // The key pools or their holders changed: a key view shows stale rows.
    void cdKeysChanged();

private:
    // The keys of one game section that may ever be handed out: enabled, and stored texts that
    // decode. Built again only when the section changes or the file is read anew, so that a pick
    // neither copies nor scans every name.
    struct Pool
    {
        quint64 generation = 0;
        quint64 revision = 0;
        qsizetype names = 0; // every entry of the section, for the log
        QStringList enabled; // in file order
    };
    const Pool &pool(const QString &gameType);
    // Every key of one game section in clear text with its enabled flag, for the operator's view;
    // decoded again only when the section changes, or when the file is read anew and the section
    // is not as it was (another writer's hand-outs change other sections).
    struct Listing
    {
        quint64 generation = 0;
        quint64 revision = 0;
        quint64 fingerprint = 0; // of the section as read; 0 when built after a change
        quint16 storeKey = 0;
        quint64 stamp = 0;
        QStringList storedNames;
        QList<Row> rows;  // without holders
        PoolTally unheld; // as if no key were held
    };
    const Listing &listing(const QString &gameType);
    // Visits the held keys of the section that decode, those of `onlyHolder` alone when it is
    // given; costs the holders of all pools, never the size of the pool, and decodes only the
    // keys it visits.
    void forEachHeldKey(const QString &gameType,
                        const std::function<void(const QString &stored, const QString &clearKey,
                                                 const QString &ip)> &visit,
                        const QString &onlyHolder = {});
    void emitWhenCommitted();

    KeyList &m_list;
    QHash<QString, Pool> m_pools;
    QHash<QString, Listing> m_listings;
    quint64 m_listingStamps = 0;
};
