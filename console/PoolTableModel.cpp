/*
 * Presents a pool's entries as a table and turns each refresh into the smallest set of row changes
 * it can. setEntries removes rows that are gone, then walks the new list to update or insert, and
 * falls back to a full reset if identities repeat or the order changed. setHolders is the cheaper
 * path when only holders changed; it relies on the identity index and the set of held identities,
 * which indexRows rebuilds after each structural change. Ticks by the operator arrive through
 * setData and leave as enabledToggled.
 */
#include "console/PoolTableModel.h"

#include <QColor>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPalette>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int NumColumn = 0;

// Addresses sort as numbers: each part of an IPv4 address padded to three digits.
QString addressSortKey(const QString &ip)
{
    bool isIpv4 = false;
    const quint32 address = QHostAddress(ip).toIPv4Address(&isIpv4);
    // Text that is not an IPv4 address sorts as it stands. An empty holder is such text, so free
    // rows come first in ascending order.
    if (!isIpv4)
        return ip;
    return u"%1.%2.%3.%4"_s.arg(address >> 24, 3, 10, QLatin1Char('0'))
        .arg((address >> 16) & 0xff, 3, 10, QLatin1Char('0'))
        .arg((address >> 8) & 0xff, 3, 10, QLatin1Char('0'))
        .arg(address & 0xff, 3, 10, QLatin1Char('0'));
}

} // namespace

PoolTableModel::PoolTableModel(const QStringList &textCaptions, QObject *parent)
    : QAbstractTableModel(parent)
    , m_captions(QStringList{u"Num"_s} + textCaptions + QStringList{u"Status"_s})
{}

int PoolTableModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent must report zero rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int PoolTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_captions.size());
}

QVariant PoolTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_captions.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant PoolTableModel::displayText(int row, int column) const
{
    const Entry &entry = m_entries.at(row);
    if (column == NumColumn)
        return QString::number(row + 1);
    if (column == statusColumn())
        return entry.holderIp;
    if (entry.unreadableLine > 0)
        return column == 1 ? tr("Unreadable entry, line %1").arg(entry.unreadableLine) : QString();
    // Column 0 is "Num", so column 1 reads texts[0]. value() gives an empty string when an entry
    // has fewer texts than the table has columns.
    return entry.texts.value(column - 1);
}

QVariant PoolTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    const int column = index.column();
    const Entry &entry = m_entries.at(row);
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, column);
    case Qt::CheckStateRole:
        // An entry without the flag falls through to an empty variant, and the view then draws no
        // check box.
        if (column == NumColumn && entry.enabled)
            return *entry.enabled ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole:
        // Tested before the holder, so the unreadable colour wins if a row has both.
        if (entry.unreadableLine > 0)
            return QColor(0xfd, 0xe2, 0xe1);
        if (!entry.holderIp.isEmpty())
            return QColor(0xff, 0xf1, 0xc6);
        return {};
    case Qt::ForegroundRole:
        if (entry.unreadableLine > 0)
            return QColor(0x9b, 0x1c, 0x1c);
        // An unset optional does not equal false, so entries that cannot be switched off are not
        // greyed.
        if (entry.enabled == false)
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case SortRole:
        // Returned as a number, so row 10 sorts after row 9 and not after row 1.
        if (column == NumColumn)
            return row;
        if (column == statusColumn())
            return addressSortKey(entry.holderIp);
        return displayText(row, column);
    case FilterRole:
        return QString(entry.texts.value(0) + u'\n' + entry.holderIp);
    default:
        return {};
    }
}

Qt::ItemFlags PoolTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == NumColumn && m_entries.at(index.row()).enabled)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool PoolTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != NumColumn)
        return false;
    Entry &entry = m_entries[index.row()];
    if (!entry.enabled)
        return false;
    const bool enabled = value.value<Qt::CheckState>() == Qt::Checked;
    // The value is accepted, but nothing changed, so neither signal is sent.
    if (*entry.enabled == enabled)
        return true;
    entry.enabled = enabled;
    // The whole row is announced because the flag also changes the text colour of the other
    // columns.
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), statusColumn()));
    Q_EMIT enabledToggled(entry.identity, enabled);
    return true;
}

void PoolTableModel::setEntries(const QList<Entry> &entries)
{
    QSet<QString> identities;
    for (const Entry &entry : entries)
        identities.insert(entry.identity);
    // A pool whose identities repeat cannot be matched row for row.
    if (m_entries.isEmpty() || entries.isEmpty() || identities.size() != entries.size()) {
        reset(entries);
        return;
    }
    removeMissing(identities);
    // A failed pass may already have inserted some rows; the reset replaces them all.
    if (!insertAndUpdate(entries))
        reset(entries);
}

void PoolTableModel::removeMissing(const QSet<QString> &kept)
{
    // Bottom up, a run of rows at a time, so the rows above keep their numbers.
    int row = int(m_entries.size()) - 1;
    while (row >= 0) {
        if (kept.contains(m_entries.at(row).identity)) {
            --row;
            continue;
        }
        // With rows A, B, C, D and only A and D kept, the scan stops at C, extends up to B and
        // removes rows 1 to 2 in one step.
        const int last = row;
        while (row > 0 && !kept.contains(m_entries.at(row - 1).identity))
            --row;
        beginRemoveRows({}, row, last);
        m_entries.remove(row, last - row + 1);
        endRemoveRows();
        --row;
    }
    // insertAndUpdate asks the index which identities are still present, so the removed ones must
    // leave it first.
    indexRows();
}

bool PoolTableModel::insertAndUpdate(const QList<Entry> &entries)
{
    // On entry the model holds only identities that also occur in the new list. Rows above the
    // current one already match it, so each step compares a single position.
    for (int row = 0; row < entries.size(); ++row) {
        const Entry &entry = entries.at(row);
        if (row < m_entries.size() && m_entries.at(row).identity == entry.identity) {
            updateRow(row, entry);
            continue;
        }
        // The identity is in the model but not at this row, so the kept rows have changed order.
        if (m_rowOf.contains(entry.identity))
            return false;
        // A run of new entries goes in at once: views and the proxy handle one insertion.
        int last = row;
        while (last + 1 < entries.size() && !m_rowOf.contains(entries.at(last + 1).identity))
            ++last;
        // With A, C in the model and A, B, D, C wanted, rows 1 to 2 go in together and C then
        // stands at row 3, where the loop finds it.
        beginInsertRows({}, row, last);
        m_entries.insert(row, last - row + 1, Entry());
        std::copy(entries.cbegin() + row, entries.cbegin() + last + 1, m_entries.begin() + row);
        endInsertRows();
        // The loop's own increment then steps past the inserted run.
        row = last;
    }
    indexRows();
    return true;
}

void PoolTableModel::reset(const QList<Entry> &entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
    indexRows();
}

void PoolTableModel::updateRow(int row, const Entry &entry)
{
    // Unchanged rows send no signal, which spares the views and the proxy needless work.
    if (m_entries.at(row) == entry)
        return;
    m_entries[row] = entry;
    Q_EMIT dataChanged(index(row, 0), index(row, statusColumn()));
}

void PoolTableModel::setHolders(const QHash<QString, QString> &holders)
{
    const auto setHolder = [this](const QString &identity, const QString &ip) {
        // Holders may name an identity that has no row here; it is skipped.
        const int row = m_rowOf.value(identity, -1);
        if (row < 0 || m_entries.at(row).holderIp == ip)
            return;
        Entry entry = m_entries.at(row);
        entry.holderIp = ip;
        updateRow(row, entry);
    };
    // If K1 and K2 were held and the new holders are K2 and K3, K1 is cleared here, and the next
    // loop sets K3 and leaves K2 alone if its address is the same.
    for (const QString &identity : std::as_const(m_held)) {
        if (!holders.contains(identity))
            setHolder(identity, QString());
    }
    for (auto held = holders.cbegin(); held != holders.cend(); ++held)
        setHolder(held.key(), held.value());
    m_held = QSet<QString>(holders.keyBegin(), holders.keyEnd());
}

// Rebuilds both lookups from scratch, because an insertion or removal shifts the number of every
// row below it.
void PoolTableModel::indexRows()
{
    m_rowOf.clear();
    m_held.clear();
    m_rowOf.reserve(m_entries.size());
    for (int row = 0; row < m_entries.size(); ++row) {
        const Entry &entry = m_entries.at(row);
        m_rowOf.insert(entry.identity, row);
        if (!entry.holderIp.isEmpty())
            m_held.insert(entry.identity);
    }
}
