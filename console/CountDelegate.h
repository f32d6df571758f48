#pragma once

#include <QStyledItemDelegate>

// Draws an item as usual with a count at its right edge ("3/5"), so the item's text stays
// exactly the game's name; the count of a pool with no free entry is red.
class CountDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CountDelegate)

public:
    static constexpr int CountRole = Qt::UserRole + 10;
    // True while the item's pool has no free entry.
    static constexpr int DryRole = Qt::UserRole + 13;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
