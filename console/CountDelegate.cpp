/*
 * Lets the base class paint the item, then draws the text stored under CountRole over it, coloured
 * by DryRole and the selection.
 */
#include "console/CountDelegate.h"

#include "console/WarningColor.h"

#include <QPainter>

void CountDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QString count = index.data(CountRole).toString();
    if (count.isEmpty())
        return;
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // Selection wins over the warning colour: on a selected row the count takes the
    // highlighted-text colour, like other selected text.
    if (index.data(DryRole).toBool() && !selected)
        painter->setPen(warningColor());
    else
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(option.rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, count);
    painter->restore();
}
