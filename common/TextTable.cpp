/*
 * Two passes over the rows: the first finds each column's widest cell, the second pads and joins
 * the cells.
 */
#include "common/TextTable.h"

#include <algorithm>

QString alignedTable(const QList<QStringList> &rows)
{
    if (rows.isEmpty())
        return {};
    QList<qsizetype> widths(rows.constFirst().size(), 0);
    for (const QStringList &row : rows) {
        // value() yields an empty string for a missing cell, so a shorter row is padded rather
        // than read out of bounds.
        for (qsizetype column = 0; column < widths.size(); ++column)
            widths[column] = std::max(widths[column], row.value(column).size());
    }
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype column = 0; column < widths.size(); ++column)
            line += row.value(column).leftJustified(widths[column] + 2);
        while (line.endsWith(u' '))
            line.chop(1);
        text += line + u'\n';
    }
    return text;
}
