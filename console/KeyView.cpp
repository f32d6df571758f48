/*
 * Fills the report view with the keys of one game section and turns the operator's row choices
 * back into keys. showKeys compares the section and its listing stamp with the last ones shown: if
 * both match, only the holders go to the table model, otherwise the whole entry list is rebuilt.
 */
#include "console/KeyView.h"

using namespace Qt::StringLiterals;

KeyView::KeyView(QWidget *parent)
    : ReportView({u"CD Key"_s}, {50, 300, 200}, parent)
{
    connect(&pool(), &PoolTableModel::enabledToggled, this, &KeyView::keyCheckChanged);
}

void KeyView::showKeys(CdKeys &keys, const QString &gameType)
{
    const quint64 stamp = keys.listingStamp(gameType);
    if (gameType == m_gameType && stamp == m_listingStamp) {
        pool().setHolders(keys.holders(gameType));
        return;
    }
    QList<PoolTableModel::Entry> entries;
    const QList<CdKeys::Row> rows = keys.rows(gameType);
    entries.reserve(rows.size());
    for (const CdKeys::Row &row : rows) {
        entries.append({row.unreadableLine > 0
                            ? PoolTableModel::unreadableIdentity(row.unreadableLine)
                            : row.key,
                        {row.key},
                        row.enabled,
                        row.holderIp,
                        row.unreadableLine});
    }
    pool().setEntries(entries);
    m_gameType = gameType;
    m_listingStamp = stamp;
}

void KeyView::clearKeys()
{
    pool().setEntries({});
    // Without this, showing the same section again could match the old stamp and set holders on an
    // empty table.
    m_gameType.clear();
    m_listingStamp = 0;
}

QStringList KeyView::selectedKeys() const
{
    QStringList keys;
    for (int row : selectedPoolRows()) {
        if (pool().entry(row).unreadableLine == 0)
            keys.append(pool().entry(row).texts.constFirst());
    }
    return keys;
}

std::optional<QString> KeyView::focusedKey() const
{
    const std::optional<int> row = currentPoolRow();
    if (!row || pool().entry(*row).unreadableLine > 0)
        return std::nullopt;
    return pool().entry(*row).texts.constFirst();
}
