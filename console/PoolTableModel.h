#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>

// The entries of one pool as the views show them, one row per entry in section order: "Num", the
// entry's texts, "Status" (the holder's IP). A refresh changes only the rows that differ, so the
// operator's selection and scroll position survive hand-outs and edits.
class PoolTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PoolTableModel)

public:
    // What the proxy sorts by: the position for "Num", the address as numbers for "Status".
    static constexpr int SortRole = Qt::UserRole;
    // The texts the filter box searches: the key or ID and the holder.
    static constexpr int FilterRole = Qt::UserRole + 1;

    struct Entry
    {
        QString identity;            // unique in the pool: the key, or the account's entry name
        QStringList texts;           // the columns between "Num" and "Status"
        std::optional<bool> enabled; // a check box where the pool can switch entries off
        QString holderIp;
        qsizetype unreadableLine = 0; // the List.ini line of an entry that does not decode

        bool operator==(const Entry &) const = default;
    };
    // The identity of an entry that does not decode: its line, which no key or entry name
    // can be.
    static QString unreadableIdentity(qsizetype line) { return u'\n' + QString::number(line); }

    // `textCaptions` name the columns between "Num" and "Status".
    explicit PoolTableModel(const QStringList &textCaptions, QObject *parent = nullptr);

    // Shows these entries, inserting, removing and updating only what differs.
    void setEntries(const QList<Entry> &entries);
    // Sets the holder of every row: those in `holders` (identity to IP), none elsewhere. Costs the
    // number of holders, old and new, not the size of the pool.
    void setHolders(const QHash<QString, QString> &holders);

    const Entry &entry(int row) const { return m_entries.at(row); }
    int statusColumn() const { return columnCount() - 1; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    // The operator ticked or unticked a row; the row already shows it.
    void enabledToggled(const QString &identity, bool enabled);

private:
    QVariant displayText(int row, int column) const;
    void removeMissing(const QSet<QString> &kept);
    // False when the kept rows stand in another order, which only a reset can show.
    bool insertAndUpdate(const QList<Entry> &entries);
    void reset(const QList<Entry> &entries);
    void updateRow(int row, const Entry &entry);
    void indexRows();

    QStringList m_captions;
    QList<Entry> m_entries;
    QHash<QString, int> m_rowOf;
    QSet<QString> m_held;
};
