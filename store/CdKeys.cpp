/*
 * Picks, records and releases CD keys against the cached List.ini and serves the operator's
 * listing and edits. A hand-out takes two calls: Get_Cdkey chooses a key, and Set_Cdkey then
 * writes its holder to UseCdkey; until that write the same key can be picked again. A game section
 * maps stored keys to enabled flags, while UseCdkey maps stored keys of all games to IPs, so held
 * keys of one game are found by matching the two. The pick index and the operator's listing are
 * cached per game section without holders, which are looked up fresh each time.
 */
#include "store/CdKeys.h"

#include "common/Errors.h"
#include "common/Log.h"
#include "common/StoredText.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::StringLiterals;

// These strings double as section names in List.ini, so a changed one no longer finds its stored
// keys. pairPartner relies on the _Exp ending.
const QStringList CdKeys::GameTypes = {u"Diablo2"_s, u"Diablo2_Exp"_s, u"WarCraft3"_s,
                                       u"WarCraft3_Exp"_s};
const QStringList CdKeys::PairTypes = {u"Diablo2"_s, u"WarCraft3"_s};

CdKeys::CdKeys(KeyList &list, QObject *parent)
    : QObject(parent)
    , m_list(list)
{}

// The returned reference points into m_pools: a rebuild changes what it shows, and a call for a
// game type not cached yet may move it. Use it before calling again.
const CdKeys::Pool &CdKeys::pool(const QString &gameType)
{
    const IniDocument &list = m_list.file().document();
    Pool &pool = m_pools[gameType];
    const quint64 generation = m_list.file().generation();
    const quint64 revision = list.sectionRevision(gameType);
    if (pool.generation == generation && pool.revision == revision)
        return pool;

    pool = {generation, revision, 0, {}};
    const KeyList::Codec codec = m_list.codec();
    // names counts each entry before the filters: five entries, one switched off and one that does
    // not decode, give names 5 and three enabled keys.
    for (const auto &[name, flag] : list.entries(gameType)) {
        ++pool.names;
        if (!list.boolValue(gameType, name, false))
            continue;
        // The try block sits inside the loop so that one bad entry costs only itself and the rest
        // of the section still gets indexed.
        try {
            // A name shorter than one stored character decodes to nothing and can serve no
            // client.
            if (!codec.decode(name).isEmpty())
                pool.enabled.append(name);
        } catch (const ConversionError &) {
            // Said once per version of the file; the name itself may be a key typed in clear.
            DebugLog(u"Get_Cdkey : the entry on line %1 of [%2] is not a stored key "
                     "and is never handed out"_s.arg(list.lineNumber(gameType, name))
                         .arg(gameType));
        }
    }
    return pool;
}

void CdKeys::prepare()
{
    for (const QString &gameType : GameTypes)
        pool(gameType);
}

QString CdKeys::Get_Cdkey(const QString &gameType)
{
    const bool steps = isDebugLevel();
    if (steps)
        DebugLog(u"%1, %2"_s.arg(u"Get_Cdkey", gameType));
    if (!m_list.file().exists())
        return {};
    const Pool &keys = pool(gameType);
    if (steps)
        DebugLog(u"%1, %2, %3"_s.arg(u"Get_Cdkey", gameType).arg(keys.names));

    const IniDocument &list = m_list.file().document();
    // A key without a record and one whose record has an empty IP both count as free.
    const auto isFree = [&](const QString &name) {
        return list.value(KeyList::UseCdkey, name).isEmpty();
    };
    const QString *picked = nullptr;
    if (m_list.settings().Get_RandomKey()) {
        // Draws among the enabled keys until one is free: uniform over the free keys. Where most
        // are held, the free ones are gathered instead, so the pick always ends.
        constexpr int Draws = 16;
        auto *random = QRandomGenerator::global();
        // With half the keys free, all 16 draws miss about once in 65536 picks; with a tenth free,
        // about 19 times in 100. The isEmpty test keeps an empty pool from being indexed.
        for (int draw = 0; draw < Draws && !picked && !keys.enabled.isEmpty(); ++draw) {
            const QString &name = keys.enabled.at(random->bounded(keys.enabled.size()));
            if (isFree(name))
                picked = &name;
        }
        if (!picked) {
            // Pointers into the index avoid copying the names. They stay good because nothing
            // calls pool() before the pick is decoded.
            QList<const QString *> free;
            for (const QString &name : keys.enabled) {
                if (isFree(name))
                    free.append(&name);
            }
            if (!free.isEmpty())
                picked = free.at(random->bounded(free.size()));
        }
    } else {
        const auto first = std::find_if(keys.enabled.cbegin(), keys.enabled.cend(), isFree);
        if (first != keys.enabled.cend())
            picked = &*first;
    }
    if (!picked)
        return {};
    // The index keeps stored names, the form UseCdkey is searched by, so just the picked one is
    // decoded for the client.
    QString key = m_list.codec().decode(*picked);
    if (steps)
        DebugLog(u"Get_Cdkey"_s);
    return key;
}

void CdKeys::Set_Cdkey(const QString &gameType, const QString &clearKey, const QString &ip)
{
    if (!m_list.file().exists())
        return;
    // Encoding must give back the very text listed in the game section, since holder records are
    // matched to their pool by stored name.
    const QString cdkey = m_list.codec().encode(clearKey);
    m_list.file().update([&](IniDocument &doc) {
        // The holder's own key again is no new hand-out, and what is already so is not written.
        if (doc.value(KeyList::UseCdkey, cdkey) != ip) {
            doc.setValue(KeyList::UseCdkey, cdkey, ip);
            m_list.noteHandOut(gameType, cdkey, ip);
        }
        const QString lastUse = KeyList::lastUseSection(gameType);
        // The section is kept at exactly one entry. If it holds K1 and K2 goes out, the lookup of
        // K2 differs from the IP, so the section is emptied before K2 is written.
        if (doc.entryCount(lastUse) != 1 || doc.value(lastUse, cdkey) != ip) {
            doc.removeSection(lastUse);
            doc.setValue(lastUse, cdkey, ip);
        }
    });
    // Asked for even when both entries already stood as wanted and nothing was written.
    emitWhenCommitted();
}

// Sends no signal, so a direct caller has to see to cdKeysChanged() itself, as Clear_All_Key does.
bool CdKeys::Clear_Cdkey(const QString &ip, UsageEvent::Reason reason)
{
    if (!m_list.file().exists())
        return false;
    bool released = false;
    m_list.file().update([&](IniDocument &doc) {
        released = m_list.releaseHoldings(doc, KeyList::UseCdkey, ip, reason);
    });
    return released;
}

bool CdKeys::Clear_All_Key(const QString &ip, UsageEvent::Reason reason)
{
    if (!Clear_Cdkey(ip, reason))
        return false;
    emitWhenCommitted();
    return true;
}

QString CdKeys::Get_UseCdkey_Ip(const QString &clearKey)
{
    if (!m_list.file().exists())
        return {};
    return m_list.file().document().value(KeyList::UseCdkey, m_list.codec().encode(clearKey));
}

QString CdKeys::pairPartner(const QString &gameType)
{
    // Only the base names are checked against GameTypes; this branch just cuts four characters, so
    // "Diablo2_Exp" gives "Diablo2". resetKey reads an empty result as no partner.
    if (gameType.endsWith(u"_Exp"))
        return gameType.chopped(4);
    return GameTypes.contains(gameType) ? gameType + u"_Exp" : QString();
}

QList<CdKeys::Row> CdKeys::rows(const QString &gameType)
{
    QList<Row> result;
    if (!m_list.file().exists())
        return result;
    const Listing &keys = listing(gameType);
    const IniDocument &list = m_list.file().document();
    // Holders are filled into a copy, so the cached rows stay free of them. Row i belongs to
    // stored name i.
    result = keys.rows;
    for (qsizetype i = 0; i < result.size(); ++i)
        result[i].holderIp = list.value(KeyList::UseCdkey, keys.storedNames.at(i));
    return result;
}

quint64 CdKeys::listingStamp(const QString &gameType)
{
    // Real stamps start at 1, so 0 stands for a missing file alone.
    return m_list.file().exists() ? listing(gameType).stamp : 0;
}

void CdKeys::forEachHeldKey(const QString &gameType,
                            const std::function<void(const QString &stored, const QString &clearKey,
                                                     const QString &ip)> &visit,
                            const QString &onlyHolder)
{
    if (!m_list.file().exists())
        return;
    const IniDocument &list = m_list.file().document();
    const KeyList::Codec codec = m_list.codec();
    list.forEachEntry(KeyList::UseCdkey, [&](const QString &name, const QString &ip) {
        // UseCdkey mixes all games, so the section lookup picks out this one. The filters come
        // before decoding to spare that cost for skipped records.
        if (ip.isEmpty() || (!onlyHolder.isEmpty() && ip != onlyHolder)
            || !list.hasEntry(gameType, name))
            return true;
        // The visitor runs inside the try block too, so a ConversionError thrown by it is
        // swallowed here as well.
        try {
            visit(name, codec.decode(name), ip);
        } catch (const ConversionError &) {
            // Shown and counted as its unreadable row; it has no clear key to hold.
        }
        return true;
    });
}

QStringList CdKeys::heldBy(const QString &gameType, const QString &ip)
{
    QStringList held;
    // The IP must not be empty: forEachHeldKey takes an empty holder as no filter and would visit
    // the keys of all clients.
    forEachHeldKey(
        gameType,
        [&](const QString &, const QString &clearKey, const QString &) { held.append(clearKey); },
        ip);
    return held;
}

QHash<QString, QString> CdKeys::holders(const QString &gameType)
{
    QHash<QString, QString> held;
    forEachHeldKey(gameType, [&](const QString &, const QString &clearKey, const QString &ip) {
        held.insert(clearKey, ip);
    });
    return held;
}

PairTally CdKeys::pairTally(const QString &baseType)
{
    return {tally(baseType), tally(pairPartner(baseType))};
}

PoolTally CdKeys::tally(const QString &gameType)
{
    if (!m_list.file().exists())
        return {};
    PoolTally tally = listing(gameType).unheld;
    const IniDocument &list = m_list.file().document();
    forEachHeldKey(gameType, [&](const QString &stored, const QString &, const QString &) {
        // Moves a held key out of the count it got in listing(), so the flag default must be false
        // in both places. Ten free, two off and three held, one of them off, become 8, 1 and 3.
        --(list.boolValue(gameType, stored, false) ? tally.free : tally.off);
        ++tally.held;
    });
    return tally;
}

const CdKeys::Listing &CdKeys::listing(const QString &gameType)
{
    const IniDocument &list = m_list.file().document();
    const KeyList::Codec codec = m_list.codec();
    Listing &listing = m_listings[gameType];
    const quint64 generation = m_list.file().generation();
    const quint64 revision = list.sectionRevision(gameType);
    const quint64 fingerprint = list.sectionFingerprint(gameType);
    // A nonzero fingerprint decides alone, so the listing survives a fresh read of the file when
    // the section's content is the same. With 0, generation and revision must both match.
    const bool unchanged = fingerprint != 0
                               ? listing.fingerprint == fingerprint
                               : listing.generation == generation && listing.revision == revision;
    // Another store key changes what the same stored names decode to, so it forces a rebuild even
    // for an unchanged section.
    if (unchanged && listing.storeKey == codec.storeKey)
        return listing;

    // Built apart and moved in at the end, so an exception on the way leaves the old listing
    // whole. One counter serves all game types, so no two listings share a stamp.
    Listing fresh{generation,
                  revision,
                  fingerprint,
                  codec.storeKey,
                  ++m_listingStamps,
                  list.entryNames(gameType),
                  {},
                  {}};
    fresh.rows.reserve(fresh.storedNames.size());
    for (const QString &name : std::as_const(fresh.storedNames)) {
        Row row{{}, list.boolValue(gameType, name, false), {}};
        // Decoding comes first, so a name that fails counts as unreadable alone, whatever its
        // flag.
        try {
            row.key = codec.decode(name);
            row.enabled ? ++fresh.unheld.free : ++fresh.unheld.off;
        } catch (const ConversionError &) {
            row.unreadableLine = list.lineNumber(gameType, name);
            ++fresh.unheld.unreadable;
        }
        // Failed entries are appended too, or rows and storedNames would fall out of step.
        fresh.rows.append(row);
    }
    listing = std::move(fresh);
    return listing;
}

int CdKeys::addKeys(const QString &gameType, const QStringList &clearKeys)
{
    // All keys are checked before the update starts, so a bad one at the end of the list leaves
    // nothing half written.
    for (const QString &key : clearKeys)
        RequireStorableText(key, u"CD key"_s);
    // A key listed in another letter case is the same key to the operator: the new spelling
    // takes its flag, so that a switched-off key does not come back on.
    QHash<QString, bool> listed;
    if (m_list.file().exists()) {
        for (const Row &row : listing(gameType).rows) {
            if (row.unreadableLine == 0)
                listed.insert(row.key.toCaseFolded(), row.enabled);
        }
    }
    int added = 0;
    const KeyList::Codec codec = m_list.codec();
    m_list.file().update([&](IniDocument &doc) {
        for (const QString &key : clearKeys) {
            if (key.trimmed().isEmpty())
                continue;
            const QString stored = codec.encode(key);
            // The document already shows keys added earlier in this loop, so a key given twice
            // counts once.
            if (!doc.hasEntry(gameType, stored)) {
                // With "ABCD" listed as off, adding "abcd" stores "0"; a key with no such match
                // gets "1".
                const bool enabled = listed.value(key.toCaseFolded(), true);
                doc.setValue(gameType, stored, enabled ? u"1"_s : u"0"_s);
                ++added;
            }
        }
    });
    if (added > 0)
        emitWhenCommitted();
    return added;
}

void CdKeys::setKeyEnabled(const QString &gameType, const QString &clearKey, bool enabled)
{
    setKeysEnabled(gameType, {{clearKey, enabled}});
}

int CdKeys::setKeysEnabled(const QString &gameType,
                           const QList<std::pair<QString, bool>> &clearKeys)
{
    for (const auto &[key, enabled] : clearKeys)
        RequireStorableText(key, u"CD key"_s);
    int added = 0;
    bool changed = false;
    const KeyList::Codec codec = m_list.codec();
    m_list.file().update([&](IniDocument &doc) {
        // The revision tells whether anything changed, as added alone would miss a flag flipped on
        // a listed key.
        const quint64 before = doc.revision();
        for (const auto &[key, enabled] : clearKeys) {
            const QString stored = codec.encode(key);
            // Counted before setValue, after which the entry would exist. For a key given twice,
            // the last flag stands.
            added += doc.hasEntry(gameType, stored) ? 0 : 1;
            doc.setValue(gameType, stored, enabled ? u"1"_s : u"0"_s);
        }
        changed = doc.revision() != before;
    });
    if (changed)
        emitWhenCommitted();
    return added;
}

void CdKeys::deleteKeys(const QString &gameType, const QStringList &clearKeys)
{
    if (!m_list.file().exists())
        return;
    bool deleted = false;
    const KeyList::Codec codec = m_list.codec();
    m_list.file().update([&](IniDocument &doc) {
        for (const QString &key : clearKeys) {
            const QString stored = codec.encode(key);
            // The holder keeps its record, but the key left the pool: its hold ends here.
            const QString holder = doc.value(KeyList::UseCdkey, stored);
            // Tested before the entry is removed. A key held but not listed in this section is not
            // noted.
            if (!holder.isEmpty() && doc.hasEntry(gameType, stored))
                m_list.noteRelease(gameType, stored, holder, UsageEvent::Reason::OperatorDelete);
            // removeEntry stands left of the || so that it runs for each key; the other way round,
            // deleting would stop after the first success.
            deleted = doc.removeEntry(gameType, stored) || deleted;
        }
    });
    if (deleted)
        emitWhenCommitted();
}

void CdKeys::resetKey(const QString &gameType, const QString &clearKey)
{
    if (!m_list.file().exists())
        return;
    bool reset = false;
    const QString stored = m_list.codec().encode(clearKey);
    const QString partner = pairPartner(gameType);
    m_list.file().update([&](IniDocument &doc) {
        // Each key's pool is looked up, since the partner key lies in another section. A record
        // with an empty IP is removed without a note.
        const auto release = [&](const QString &key, const QString &holder) {
            if (!holder.isEmpty())
                m_list.noteRelease(KeyList::poolOfHolding(doc, KeyList::UseCdkey, key), key, holder,
                                   UsageEvent::Reason::OperatorReset);
            return doc.removeEntry(KeyList::UseCdkey, key);
        };
        const QString ip = doc.value(KeyList::UseCdkey, stored);
        // The key goes before the walk below, so that it is not counted among the holder's further
        // keys of this type.
        reset = release(stored, ip);
        if (ip.isEmpty() || partner.isEmpty())
            return;
        // Its partner is the holder's key of the partner type; while the holder has more keys
        // of this type, which one was handed out with which cannot be told, so only this goes.
        QStringList partnerKeys;
        bool holdsMoreOfThisType = false;
        doc.forEachEntry(KeyList::UseCdkey, [&](const QString &name, const QString &holder) {
            if (holder == ip && doc.hasEntry(partner, name))
                partnerKeys.append(name);
            holdsMoreOfThisType =
                holdsMoreOfThisType || (holder == ip && doc.hasEntry(gameType, name));
            return true;
        });
        // If a client holds K1 and K2 of this type and partner key E1, resetting K1 frees K1
        // alone; resetting K2 afterwards frees E1 as well.
        if (partnerKeys.size() != 1 || holdsMoreOfThisType)
            return;
        // Done after the walk, so that the section is not altered while it is walked. reset is
        // already true here, because a holder was found.
        release(partnerKeys.constFirst(), ip);
    });
    if (reset)
        emitWhenCommitted();
}

void CdKeys::emitWhenCommitted()
{
    // The callback captures this object, which must still exist when the file runs it.
    m_list.file().whenCommitted([this] { Q_EMIT cdKeysChanged(); });
}
