/*
 * Ties the holdings recorded in List.ini to the pools they came from and reports each change of
 * hands. A sweep goes through sweepIp() and releaseHoldings(), which asks poolOfHolding() for the
 * pool and passes it to noteRelease(); note() then queues the event on the file until the commit.
 * The functions that take an IniDocument change only that document, so they belong inside a
 * transaction. Outside one nothing saves the change, and an event reaches the observer at once.
 */
#include "store/KeyList.h"

#include "common/Errors.h"
#include "common/StoredText.h"
#include "store/CdKeys.h"
#include "store/Settings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

const QString KeyList::UseCdkey = u"UseCdkey"_s;
const QString KeyList::IdUseTime = u"ID_UseTime"_s;
const QString KeyList::LastUseMark = u"LastUseCdkey"_s;

KeyList::KeyList(const QString &path, Settings &settings)
    : m_file(path)
    , m_settings(settings)
{}

KeyList::Codec KeyList::codec()
{
    // Get_StoreKey() throws FileError when the settings cannot be read, so no text is scrambled
    // with a guessed key.
    return {m_settings.Get_StoreKey()};
}

QString KeyList::Codec::encode(const QString &clearText) const
{
    return EncodeStoredText(clearText, storeKey);
}

QString KeyList::Codec::decode(const QString &storedText) const
{
    return DecodeStoredText(storedText, storeKey);
}

bool KeyList::readable()
{
    try {
        m_file.document();
        m_settings.Get_StoreKey();
        return true;
    } catch (const FileError &) {
        // Only FileError means "not readable now"; any other exception goes on to the caller.
        return false;
    }
}

void KeyList::prepare()
{
    // The encodings are kept per section, built again only for a section that changes.
    m_file.document().toUtf8();
}

void KeyList::transaction(const std::function<void()> &work, std::chrono::milliseconds lockTimeout)
{
    // Without the file every operation does nothing, and no lock file should appear for that.
    if (!m_file.exists()) {
        work();
        return;
    }
    // The document is not passed on: `work` reaches the same one through file(), and its own
    // update() calls join this transaction.
    m_file.update([&](IniDocument &) { work(); }, lockTimeout);
}

bool KeyList::isAccountPool(const IniDocument &doc, const QString &section)
{
    const auto is = [&](const QString &name) {
        return section.compare(name, Qt::CaseInsensitive) == 0;
    };
    if (std::any_of(CdKeys::GameTypes.cbegin(), CdKeys::GameTypes.cend(), is) || is(UseCdkey)
        || is(IdUseTime) || section.contains(LastUseMark, Qt::CaseInsensitive))
        return false;
    // With no service name this is the bare prefix "Use". "UseMail" keeps the books of "Mail" only
    // if a section "Mail" exists; without one it is an account pool itself.
    const QString use = holderSection(QString());
    return !(section.size() > use.size() && section.startsWith(use, Qt::CaseInsensitive)
             && doc.hasSection(section.mid(use.size())));
}

bool KeyList::sweepIp(IniDocument &doc, const QString &ip, bool alsoNamedByIp,
                      UsageEvent::Reason reason)
{
    bool released = false;
    const QStringList sections = doc.sectionNames();
    for (auto section = sections.crbegin(); section != sections.crend(); ++section) {
        if (section->contains(LastUseMark))
            continue;
        // The call stands left of the "||" so that it runs for every section; the other way round,
        // the first release would end the sweep.
        released = releaseHoldings(doc, *section, ip, reason) || released;
        if (alsoNamedByIp)
            doc.removeEntry(*section, ip);
    }
    return released;
}

bool KeyList::releaseHoldings(IniDocument &doc, const QString &holders, const QString &ip,
                              UsageEvent::Reason reason)
{
    // Only the few sections that hold the value are walked: pools of any size cost nothing.
    if (!doc.holdsValue(holders, ip))
        return false;
    // Names are gathered first and removed afterwards, so the section does not change while it is
    // walked.
    QStringList names;
    doc.forEachEntry(holders, [&](const QString &name, const QString &value) {
        if (value == ip)
            names.append(name);
        return true;
    });
    for (const QString &name : names) {
        noteRelease(poolOfHolding(doc, holders, name), name, ip, reason);
        doc.removeEntry(holders, name);
    }
    return true;
}

QString KeyList::poolOfHolding(const IniDocument &doc, const QString &holders, const QString &entry)
{
    // Tested before the prefix, because "UseCdkey" starts with "Use" too and would be taken for
    // the holders of a pool "Cdkey". All game types share this section, so the first one that
    // lists the key is its pool.
    if (holders.compare(UseCdkey, Qt::CaseInsensitive) == 0) {
        const auto listed =
            std::find_if(CdKeys::GameTypes.cbegin(), CdKeys::GameTypes.cend(),
                         [&](const QString &gameType) { return doc.hasEntry(gameType, entry); });
        return listed != CdKeys::GameTypes.cend() ? *listed : QString();
    }
    const QString use = holderSection(QString());
    if (holders.size() <= use.size() || !holders.startsWith(use, Qt::CaseInsensitive))
        return {};
    const QString pool = holders.mid(use.size());
    return doc.hasEntry(pool, entry) ? doc.sectionName(pool) : QString();
}

void KeyList::setUsageObserver(std::function<void(const UsageEvent &)> observer)
{
    m_usageObserver = std::move(observer);
}

void KeyList::noteHandOut(const QString &pool, const QString &entry, const QString &ip)
{
    // The time is that of the hand-out, not of the commit that delivers the event.
    note({QDateTime::currentDateTimeUtc(), UsageEvent::Kind::HandOut, pool, ip, entry});
}

void KeyList::noteRelease(const QString &pool, const QString &entry, const QString &ip,
                          UsageEvent::Reason reason)
{
    // A record of an entry no pool lists any more (deleted while held) ended with the deletion.
    if (pool.isEmpty())
        return;
    note({QDateTime::currentDateTimeUtc(), UsageEvent::Kind::Release, pool, ip, entry, reason});
}

void KeyList::noteDenial(const QString &pool, const QString &ip)
{
    note({QDateTime::currentDateTimeUtc(), UsageEvent::Kind::Denial, pool, ip, QString()});
}

void KeyList::note(UsageEvent event)
{
    if (!m_usageObserver)
        return;
    // The action may run after this call has returned, so it owns its event. The observer is
    // looked at again then, as it may have been replaced or cleared in between.
    m_file.whenCommitted([this, event = std::move(event)] {
        if (m_usageObserver)
            m_usageObserver(event);
    });
}
