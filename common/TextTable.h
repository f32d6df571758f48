#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Rows as a plain-text table for a terminal: each column padded to its widest cell, columns set
// two blanks apart, no blanks at a line's end; one line per row, each ending in a line break. The
// rows hold as many cells as the first.
QString alignedTable(const QList<QStringList> &rows);
