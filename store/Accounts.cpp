/*
 * Picks login accounts from pools in an INI-style key list and keeps track of which client IP
 * holds which. A pool is a section whose entry names are the encoded ID plus an optional suffix
 * and whose values are encoded passwords; a parallel holder section maps the same entry name to an
 * IP, and IdUseTime maps an IP to the time of its hand-out. A hand-out takes two calls:
 * Get_AutoLoginId finds a free entry without writing, then replaceHoldingsWith records it. Reads
 * use the current document, while changes run inside the file's update and are announced through
 * emitWhenCommitted.
 */
#include "store/Accounts.h"

#include "common/Errors.h"
#include "common/Log.h"
#include "common/StoredText.h"
#include "store/CdKeys.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QDateTime>

#include <cstdlib>

using namespace Qt::StringLiterals;

// Written by replaceHoldingsWith and parsed by Check_TimeOut, so a change here makes the stamps
// already in the list unreadable. It holds local time without a zone.
const QString Accounts::UseTimeFormat = u"yyyy-MM-dd HH:mm:ss"_s;

namespace {

struct SplitName
{
    QString storedId;
    QString suffix;
};

// Undoes entryName without decoding: "abc_7" gives "abc" and "7", and "abc" gives "abc" with an
// empty suffix. Parts after the second are dropped, so "abc_7_x" also gives "7"; code that looks
// an entry up again must keep the full name.
SplitName splitEntryName(const QString &name)
{
    const QStringList parts = name.split(u'_');
    if (parts.size() >= 2)
        return {parts[0], parts[1]};
    return {name, QString()};
}

} // namespace

Accounts::Accounts(KeyList &list, QObject *parent)
    : QObject(parent)
    , m_list(list)
{}

// Builds the key under which pool and holder sections store an account. With an empty suffix no
// underscore is added. Lookups by clear ID depend on the codec giving the same text that is
// already in the file.
QString Accounts::entryName(const QString &clearId, const QString &suffix)
{
    const QString stored = m_list.codec().encode(clearId);
    return suffix.isEmpty() ? stored : stored + u'_' + suffix;
}

// The three results are written only when true is returned. Nothing is reserved here: until
// replaceHoldingsWith has recorded a holder, a second call can pick the same entry.
bool Accounts::Get_AutoLoginId(const QString &service, const QString &param, QString &id,
                               QString &password, QString &uniqNum)
{
    Q_UNUSED(param) // clients send it; it has never steered the choice
    if (!m_list.file().exists())
        return false;
    const IniDocument &list = m_list.file().document();
    const bool steps = isDebugLevel();
    if (!KeyList::isAccountPool(list, service)) {
        if (steps)
            DebugLog(u"Get_AutoLoginId : %1 is not an account pool"_s.arg(service));
        return false;
    }
    if (steps)
        DebugLog(u"%1, %2, %3"_s.arg(u"Get_AutoLoginId", service).arg(list.entryCount(service)));
    const QString holders = KeyList::holderSection(service);
    const KeyList::Codec codec = m_list.codec();
    bool found = false;
    // The first free one in file order: the walk ends there, however large the pool.
    list.forEachEntry(service, [&](const QString &name, const QString &storedPassword) {
        // Returning true moves the walk on to the next entry. A holder line with an empty value
        // counts as free, just like a missing one.
        if (!list.value(holders, name).isEmpty())
            return true;
        const SplitName split = splitEntryName(name);
        // Decoded into locals first, so that an entry whose ID decodes but whose password does not
        // leaves the caller's variables untouched.
        QString clearId;
        QString clearPassword;
        try {
            clearId = codec.decode(split.storedId);
            clearPassword = codec.decode(storedPassword);
        } catch (const ConversionError &) {
            // One entry typed by hand must not silence the whole pool.
            noteUndecodable(list, service, name);
            return true;
        }
        id = std::move(clearId);
        password = std::move(clearPassword);
        uniqNum = split.suffix;
        found = true;
        return false;
    });
    return found;
}

// Gives the client this one account in place of what it held. The sweep, the new holder and the
// time stamp share one update, so the list is not stored with only part of the exchange.
void Accounts::replaceHoldingsWith(const QString &service, const QString &clearId,
                                   const QString &suffix, const QString &ip)
{
    if (!m_list.file().exists())
        return;
    const QString id = entryName(clearId, suffix);
    m_list.file().update([&](IniDocument &doc) {
        // Must come before the new holder is set, or the sweep would meet the new holding as well.
        m_list.sweepIp(doc, ip, true, UsageEvent::Reason::Replaced);
        doc.setValue(KeyList::holderSection(service), id, ip);
        // The stamp is kept per client, not per account, so a new hand-out restarts the client's
        // time.
        doc.setValue(KeyList::IdUseTime, ip, QDateTime::currentDateTime().toString(UseTimeFormat));
        m_list.noteHandOut(doc.sectionName(service), id, ip);
    });
    emitWhenCommitted();
}

// The result is what the sweep reports, and listeners hear of it only if something was released.
// Without a list file there is nothing to release and the answer is false.
bool Accounts::releaseEverythingOf(const QString &ip, UsageEvent::Reason reason)
{
    if (!m_list.file().exists())
        return false;
    bool released = false;
    m_list.file().update(
        [&](IniDocument &doc) { released = m_list.sweepIp(doc, ip, true, reason); });
    if (released)
        emitWhenCommitted();
    return released;
}

// Looks the holder up by the encoded name, so nothing is decoded. An empty result means no holder
// or no list file.
QString Accounts::Get_UseLoginId_Ip(const QString &service, const QString &clearId,
                                    const QString &suffix)
{
    if (!m_list.file().exists())
        return {};
    return m_list.file().document().value(KeyList::holderSection(service),
                                          entryName(clearId, suffix));
}

// Releases first and reports last: a ConversionError for an unreadable stamp is thrown after the
// expired clients found before it have been dealt with. The lock timeout applies to the update
// alone, which is skipped when the first search finds nobody.
void Accounts::Check_TimeOut(std::chrono::milliseconds lockTimeout)
{
    if (!m_list.settings().Get_CheckUseTimeout())
        return;
    const qint64 timeoutHour = m_list.settings().Get_TimeoutHour();
    // Taken once, so that both searches measure against the same moment.
    const QDateTime now = QDateTime::currentDateTime();

    // The clients whose use time lies too far away; a record that does not parse ends the search
    // there, but the clients found before it are still released.
    QString unreadable;
    const auto expiredClients = [&](const IniDocument &list) {
        QStringList expired;
        for (const auto &[ip, stamp] : list.entries(KeyList::IdUseTime)) {
            if (stamp.isEmpty())
                continue;
            const QDateTime handedOut = QDateTime::fromString(stamp, UseTimeFormat);
            if (!handedOut.isValid()) {
                unreadable = u"The use time \"%1\" of %2 in %3 is not a date and time"_s.arg(
                    stamp, ip, KeyList::IdUseTime);
                break;
            }
            // Whole hours are compared, with the fraction cut off: at a limit of 3, a stamp 3 h 59
            // min old gives 3 and stays, and one 4 h old gives 4 and expires. The absolute value
            // makes a stamp equally far in the future expire too, as after the clock was set back.
            if (std::llabs(handedOut.msecsTo(now)) / 3'600'000 > timeoutHour)
                expired.append(ip);
        }
        return expired;
    };
    // Looked for without the lock first: most passes find nothing to release.
    if (!expiredClients(m_list.file().document()).isEmpty()) {
        m_list.file().update(
            [&](IniDocument &doc) {
                // Searched again inside the update, because the list may have changed since the
                // first look. The search returns its own list of addresses, so removing entries in
                // the loop does not disturb it.
                for (const QString &ip : expiredClients(doc)) {
                    m_list.sweepIp(doc, ip, false, UsageEvent::Reason::Expiry);
                    // Without its stamp the client is not found expired again on the next pass.
                    doc.removeEntry(KeyList::IdUseTime, ip);
                }
            },
            lockTimeout);
        emitWhenCommitted();
    }
    if (!unreadable.isEmpty())
        throw ConversionError(unreadable);
}

// An entry that cannot be decoded still gets a row, with its suffix, holder and line number, so
// that it can be found in the file.
QList<Accounts::Row> Accounts::rows(const QString &service)
{
    QList<Row> result;
    if (!m_list.file().exists())
        return result;
    const IniDocument &list = m_list.file().document();
    // Other sections hold CD keys and holders, which must never be decoded as accounts.
    if (!KeyList::isAccountPool(list, service))
        return result;
    const QString holders = KeyList::holderSection(service);
    const KeyList::Codec codec = m_list.codec();
    for (const auto &[name, storedPassword] : list.entries(service)) {
        const SplitName split = splitEntryName(name);
        Row row{{}, {}, split.suffix, list.value(holders, name)};
        try {
            row.id = codec.decode(split.storedId);
            row.password = codec.decode(storedPassword);
        } catch (const ConversionError &) {
            // The ID may have been decoded before the password failed; clearing it leaves both
            // fields empty in an unreadable row.
            row.id.clear();
            row.unreadableLine = list.lineNumber(service, name);
        }
        result.append(row);
    }
    return result;
}

QStringList Accounts::services()
{
    QStringList services;
    if (!m_list.file().exists())
        return services;
    const IniDocument &list = m_list.file().document();
    for (const QString &section : list.sectionNames()) {
        if (KeyList::isAccountPool(list, section))
            services.append(section);
    }
    return services;
}

// Empty when the section is not an account pool or there is no list file.
QString Accounts::poolName(const QString &service)
{
    if (!m_list.file().exists())
        return {};
    const IniDocument &list = m_list.file().document();
    return KeyList::isAccountPool(list, service) ? list.sectionName(service) : QString();
}

// Counts by entry name and holder without decoding, so entries that Get_AutoLoginId would pass
// over as undecodable are included.
PoolTally Accounts::tally(const QString &service)
{
    PoolTally tally;
    if (!m_list.file().exists())
        return tally;
    const IniDocument &list = m_list.file().document();
    if (!KeyList::isAccountPool(list, service))
        return tally;
    const QString holders = KeyList::holderSection(service);
    list.forEachEntry(service, [&](const QString &name, const QString &) {
        tally.add(list.value(holders, name), true);
        return true;
    });
    return tally;
}

// The suffix is not known here, so names are decoded and compared one by one instead of being
// looked up. If an ID occurs with several suffixes, the first in file order is returned, as the
// full stored name.
std::optional<QString> Accounts::entryOfId(const QString &service, const QString &clearId)
{
    std::optional<QString> found;
    if (!m_list.file().exists())
        return found;
    const IniDocument &list = m_list.file().document();
    const KeyList::Codec codec = m_list.codec();
    list.forEachEntry(service, [&](const QString &name, const QString &) {
        try {
            if (codec.decode(splitEntryName(name).storedId) == clearId)
                found = name;
        } catch (const ConversionError &) {
            // Not this account; shown as an unreadable row.
        }
        // False ends the walk at the first match.
        return !found;
    });
    return found;
}

// Here entryName is the stored name, as entryOfId returns it, not a clear ID. Checking and
// encoding come before the update, so a rejected password leaves the list unchanged.
void Accounts::replacePassword(const QString &service, const QString &entryName,
                               const QString &clearPassword)
{
    RequireStorableText(clearPassword, u"password"_s);
    const QString password = m_list.codec().encode(clearPassword);
    m_list.file().update([&](IniDocument &doc) { doc.setValue(service, entryName, password); });
    emitWhenCommitted();
}

// The number is always part of the name: suffix 0 gives an entry ending in "_0", not one without a
// suffix.
void Accounts::addAccount(const QString &service, const QString &clearId,
                          const QString &clearPassword, quint32 suffix)
{
    RequireStorableText(clearId, u"account ID"_s);
    RequireStorableText(clearPassword, u"password"_s);
    const QString name = entryName(clearId, QString::number(suffix));
    const QString password = m_list.codec().encode(clearPassword);
    m_list.file().update([&](IniDocument &doc) { doc.setValue(service, name, password); });
    emitWhenCommitted();
}

void Accounts::deleteAccounts(const QString &service, const QStringList &entryNames)
{
    if (!m_list.file().exists())
        return;
    bool deleted = false;
    m_list.file().update([&](IniDocument &doc) {
        const QString holders = KeyList::holderSection(service);
        for (const QString &name : entryNames) {
            // A name that is not in the pool, or is listed twice, is skipped here, so a release is
            // noted once at most.
            if (!doc.removeEntry(service, name))
                continue;
            deleted = true;
            const QString holder = doc.value(holders, name);
            if (holder.isEmpty())
                continue;
            // The holder keeps its record, but the account left the pool: its hold ends here.
            m_list.noteRelease(doc.sectionName(service), name, holder,
                               UsageEvent::Reason::OperatorDelete);
            doc.removeEntry(KeyList::IdUseTime, holder);
        }
    });
    if (deleted)
        emitWhenCommitted();
}

// Frees an account but leaves it in its pool, so Get_AutoLoginId can pick it again.
void Accounts::resetAccount(const QString &service, const QString &entryName)
{
    if (!m_list.file().exists())
        return;
    bool reset = false;
    m_list.file().update([&](IniDocument &doc) {
        const QString holders = KeyList::holderSection(service);
        // Read before the next line removes the entry, as the release note and the time stamp both
        // need the address.
        const QString holder = doc.value(holders, entryName);
        reset = doc.removeEntry(holders, entryName);
        // A holder line without an address is still removed and announced, but there is no client
        // whose release could be noted.
        if (holder.isEmpty())
            return;
        m_list.noteRelease(KeyList::poolOfHolding(doc, holders, entryName), entryName, holder,
                           UsageEvent::Reason::OperatorReset);
        doc.removeEntry(KeyList::IdUseTime, holder);
    });
    if (reset)
        emitWhenCommitted();
}

void Accounts::noteUndecodable(const IniDocument &list, const QString &service, const QString &name)
{
    // A new generation of the file empties the set, so entries still undecodable are logged once
    // more and the set does not grow across edits.
    if (const quint64 generation = m_list.file().generation(); generation != m_loggedGeneration) {
        m_loggedGeneration = generation;
        m_loggedUndecodable.clear();
    }
    // The line break keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
    // give the same key.
    const QString key = service + u'\n' + name;
    if (m_loggedUndecodable.contains(key))
        return;
    m_loggedUndecodable.insert(key);
    // Said once per version of the file, without the entry's text.
    DebugLog(u"Get_AutoLoginId : the entry on line %1 of [%2] is not a stored "
             "account and is never handed out"_s.arg(list.lineNumber(service, name))
                 .arg(service));
}

// The signal is left to the file's commit, so listeners that read the list again are not called on
// the strength of a change still pending.
void Accounts::emitWhenCommitted()
{
    m_list.file().whenCommitted([this] { Q_EMIT accountsChanged(); });
}
