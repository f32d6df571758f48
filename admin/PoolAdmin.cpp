/*
 * Carries out the operator's pool commands on a Store and writes their results to the given
 * stream. gameTypeNamed() is the switch throughout: a non-empty answer leads to cdKeys(), an empty
 * one to accounts(). reset() and remove() share pick(), which turns a key, an ID or a row number
 * into the name the store is called with. Row numbers are positions in the rows as they stand, so
 * list() and pick() have to read the same rows in the same order. Refusals leave as CommandError.
 */
#include "admin/PoolAdmin.h"

#include "admin/AdminErrors.h"
#include "common/StoredText.h"
#include "common/TextTable.h"
#include "common/TickSource.h"
#include "store/OperatorView.h"
#include "store/PastedKeys.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// dir() works on the path alone, so the list file need not exist yet.
QString settingsPathBeside(const QString &listPath)
{
    return QFileInfo(listPath).dir().filePath(u"cdset.ini"_s);
}

// True for "Use<service>" while the file has that service: the section records who holds what.
bool isHolderSection(const QString &section, const IniDocument &doc)
{
    // The names are built from the sections present and then compared, so a section that merely
    // looks like a holder section still counts as a pool.
    const QStringList names = doc.sectionNames();
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
        return KeyList::holderSection(name).compare(section, Qt::CaseInsensitive) == 0;
    });
}

// A pool lends its entries; the other sections only record hand-outs.
bool isPool(const QString &section, const IniDocument &doc)
{
    // The name decides, not whether doc has such a section: an account service with no section yet
    // passes too, and requirePool() inherits that.
    if (!gameTypeNamed(section).isEmpty())
        return true;
    return section.compare(KeyList::UseCdkey, Qt::CaseInsensitive) != 0
           && section.compare(KeyList::IdUseTime, Qt::CaseInsensitive) != 0
           && !section.contains(KeyList::LastUseMark, Qt::CaseInsensitive)
           && !isHolderSection(section, doc);
}

// The row an operator means: the one whose text is exactly `entry`, else row number `entry`.
template<typename Row>
qsizetype pickRow(const QList<Row> &rows, QString Row::*text, const QString &entry,
                  const QString &what, const QString &section)
{
    // -1 means no match so far. The scan goes on after a hit, because a second row with the same
    // text makes the entry ambiguous and must be refused.
    qsizetype match = -1;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (rows[index].*text != entry)
            continue;
        if (match >= 0) {
            throw CommandError(
                u"The %1 is listed more than once in %2; give its row number instead"_s.arg(
                    what, section));
        }
        match = index;
    }
    // Text wins over position: if an account has the ID "7", then "7" means that account and not
    // row 7.
    if (match >= 0)
        return match;
    bool isNumber = false;
    const qsizetype number = entry.toLongLong(&isNumber);
    // Row numbers count from 1. With 5 rows, "5" gives index 4, while "0", "6" and "x" are
    // refused; a number too large for the type fails the conversion and is refused as well.
    if (!isNumber || number < 1 || number > rows.size()) {
        throw CommandError(
            u"%1 has no such %2 and no such row number (it has %3 rows)"_s.arg(section, what)
                .arg(rows.size()));
    }
    // A row number can point at an entry that did not decode. It has no clear text to name it by,
    // so it is refused here, before the store is asked to change anything.
    if (const qsizetype line = rows[number - 1].unreadableLine; line > 0) {
        throw CommandError(
            u"Row %1 of %2 cannot be read (line %3 of the list file)"_s.arg(entry, section)
                .arg(line));
    }
    return number - 1;
}

// A row's key or ID as printed; an entry that does not decode is named by its line.
QString shownText(const QString &clearText, qsizetype unreadableLine)
{
    return unreadableLine > 0 ? u"(unreadable, line %1)"_s.arg(unreadableLine) : clearText;
}

} // namespace

QString gameTypeNamed(const QString &name)
{
    const auto type = std::find_if(CdKeys::GameTypes.cbegin(), CdKeys::GameTypes.cend(),
                                   [&](const QString &candidate) {
                                       return candidate.compare(name, Qt::CaseInsensitive) == 0;
                                   });
    return type == CdKeys::GameTypes.cend() ? QString() : *type;
}

// m_report's initializer reads the settings of m_store, so m_store must stay declared before
// m_report in the class: members are initialized in that order.
PoolAdmin::PoolAdmin(const QString &listPath, QTextStream &out)
    : m_store(listPath, settingsPathBeside(listPath))
    , m_report(QFileInfo(listPath).absolutePath(), m_store.settings().reportDays())
    , m_out(out)
{
    // The observer keeps `this`, so the object must not change its address; the class forbids
    // copying and moving.
    m_store.list().setUsageObserver([this](const UsageEvent &event) { m_report.record(event); });
}

void PoolAdmin::addKeys(const QString &gameType, const std::function<QString()> &lines)
{
    const QString type = gameTypeNamed(gameType);
    if (type.isEmpty()) {
        throw CommandError(u"Unknown CD-key type \"%1\"; the types are %2"_s.arg(
            gameType, CdKeys::GameTypes.join(u", "_s)));
    }
    // lines() is called only here, after the type check, since it may wait for input.
    const AddedKeys saved = addPastedKeys(m_store.cdKeys(), type, lines());
    // Written before the throw below, so the operator also sees what was added when some lines
    // were refused.
    m_out << u"%1: %2 added, %3 already listed\n"_s.arg(type).arg(saved.added).arg(saved.listed);
    // The good keys are saved, as in the console; a script learns of the others by the exit code.
    if (!saved.refused.isEmpty()) {
        QStringList reasons;
        for (const PastedKeys::Refused &refused : saved.refused)
            reasons.append(refused.message());
        // One reason a line: AdminTool::run() splits the message at the line feeds and puts the
        // program's name before each part.
        throw CommandError(reasons.join(u'\n'));
    }
}

void PoolAdmin::addAccount(const QString &service, const QString &id,
                           const std::function<QString()> &password)
{
    // Has to be asked separately, because requirePool() accepts CD-key types too.
    if (!gameTypeNamed(service).isEmpty())
        throw CommandError(u"%1 is a CD-key type; add-keys adds its keys"_s.arg(service));
    requirePool(service);
    if (id.isEmpty())
        throw CommandError(u"The account ID is empty"_s);
    RequireStorableText(id, u"account ID"_s);

    // May prompt on a terminal, so a new check of the service or ID belongs above this line.
    const QString clearPassword = password();
    if (clearPassword.isEmpty())
        throw CommandError(u"The password is empty"_s);
    // Taken from the system's tick count and stored with the account. pick() later passes it with
    // the ID to entryName(), so it is part of how the account is found again.
    const quint32 suffix = TickSource::system().ticks();
    m_store.accounts().addAccount(service, id, clearPassword, suffix);
    m_out << u"%1: added %2 (suffix %3)\n"_s.arg(service, id).arg(suffix);
}

void PoolAdmin::list(const QString &section)
{
    requireList();
    requirePool(section);
    // The header is row 0, so the table's size numbers each row as it is appended.
    QList<QStringList> table;
    if (const QString type = gameTypeNamed(section); !type.isEmpty()) {
        table.append({u"#"_s, u"KEY"_s, u"ENABLED"_s, u"HOLDER"_s});
        // The order of rows() gives the printed numbers their meaning: number 3 here is index 2 in
        // pickRow().
        for (const CdKeys::Row &row : m_store.cdKeys().rows(type)) {
            table.append({QString::number(table.size()), shownText(row.key, row.unreadableLine),
                          row.enabled ? u"on"_s : u"off"_s, row.holderIp});
        }
    } else {
        table.append({u"#"_s, u"ID"_s, u"PASSWORD"_s, u"SUFFIX"_s, u"HOLDER"_s});
        for (const Accounts::Row &row : m_store.accounts().rows(section)) {
            table.append({QString::number(table.size()), shownText(row.id, row.unreadableLine),
                          maskPassword(row.password), row.suffix, row.holderIp});
        }
    }
    m_out << alignedTable(table);
}

void PoolAdmin::status()
{
    requireList();
    QList<QStringList> table = {{u"SECTION"_s, u"FREE"_s, u"HELD"_s, u"OFF"_s}};
    const QStringList sections = m_store.list().file().document().sectionNames();
    for (const QString &section : sections) {
        // Sections that only record hand-outs have nothing to lend, so they get no line.
        if (!isPool(section, m_store.list().file().document()))
            continue;
        // The tally is asked for with the canonical spelling, while the table shows the section as
        // the file spells it.
        const QString type = gameTypeNamed(section);
        const PoolTally tally =
            type.isEmpty() ? m_store.accounts().tally(section) : m_store.cdKeys().tally(type);
        table.append({section, QString::number(tally.free), QString::number(tally.held),
                      QString::number(tally.off)});
    }
    m_out << alignedTable(table);
    // A client is handed a key of each pool of a pair: what the pairs can still hand out.
    QList<QStringList> pairs = {{u"PAIR"_s, u"FREE"_s}};
    for (const QString &type : CdKeys::PairTypes) {
        pairs.append({u"%1 + %2"_s.arg(type, CdKeys::pairPartner(type)),
                      QString::number(m_store.cdKeys().pairTally(type).free())});
    }
    m_out << u'\n' << alignedTable(pairs);
}

void PoolAdmin::reset(const QString &section, const QString &entry)
{
    // A snapshot from before the reset, which is why the message can still name the former holder.
    const Picked picked = pick(section, entry);
    // An empty game type marks an account. The reset is carried out even if nobody holds the
    // entry; only the message differs.
    if (picked.gameType.isEmpty())
        m_store.accounts().resetAccount(section, picked.name);
    else
        m_store.cdKeys().resetKey(picked.gameType, picked.name);
    if (picked.holderIp.isEmpty())
        m_out << u"Row %1 of %2 was not held.\n"_s.arg(picked.row).arg(section);
    else
        m_out
            << u"Released row %1 of %2 from %3.\n"_s.arg(picked.row).arg(section, picked.holderIp);
}

void PoolAdmin::remove(const QString &section, const QString &entry)
{
    // Row numbers are looked up afresh on each call. After row 2 of 3 is deleted, the former row 3
    // is row 2, so repeating the command by number hits another entry.
    const Picked picked = pick(section, entry);
    if (picked.gameType.isEmpty())
        m_store.accounts().deleteAccounts(section, {picked.name});
    else
        m_store.cdKeys().deleteKeys(picked.gameType, {picked.name});
    m_out << u"Deleted row %1 of %2.\n"_s.arg(picked.row).arg(section);
}

// Finds the one entry meant by the operator, or throws. The row returned counts from 1, also when
// the entry was found by its text.
PoolAdmin::Picked PoolAdmin::pick(const QString &section, const QString &entry)
{
    requireList();
    requirePool(section);
    if (const QString type = gameTypeNamed(section); !type.isEmpty()) {
        const QList<CdKeys::Row> rows = m_store.cdKeys().rows(type);
        const qsizetype index = pickRow(rows, &CdKeys::Row::key, entry, u"CD key"_s, section);
        return {type, rows[index].key, index + 1, rows[index].holderIp};
    }
    const QList<Accounts::Row> rows = m_store.accounts().rows(section);
    // Only the bare ID is compared, so two accounts with the same ID can be told apart by row
    // number alone.
    const qsizetype index = pickRow(rows, &Accounts::Row::id, entry, u"account ID"_s, section);
    const Accounts::Row &row = rows[index];
    // The store is given a name made from ID and suffix, because the ID by itself may occur more
    // than once.
    return {QString(), m_store.accounts().entryName(row.id, row.suffix), index + 1, row.holderIp};
}

// Called by the commands that need entries to be there. addKeys() and addAccount() do not call it,
// so neither refuses a missing file at this point.
void PoolAdmin::requireList()
{
    m_store.list().file().requireExisting();
}

void PoolAdmin::requirePool(const QString &section)
{
    if (!isPool(section, m_store.list().file().document()))
        throw CommandError(u"%1 is neither a CD-key type nor an account service"_s.arg(section));
}
