#pragma once

#include <QStyledItemDelegate>

// Draws an item as usual with a count at its right edge ("3/5"), so the item's text stays
// exactly the game's name.
class CountDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CountDelegate)

public:
    static constexpr int CountRole = Qt::UserRole + 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
