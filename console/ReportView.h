#pragma once

#include "store/OperatorView.h"

#include <QTreeWidget>

#include <utility>

class QLabel;

// What the key view and the account view share: a report list with whole-row extended selection,
// a header whose click toggles a sort mark without reordering the rows, the shared popup menu on
// a right click, and a status line that counts the pool's free, held and switched-off entries.
class ReportView : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportView)

public:
    // Where the view reports its tally after every reload.
    void setStatusLine(QLabel *label) { m_statusLine = label; }

protected:
    // Column captions and widths in pixels.
    ReportView(const QList<std::pair<QString, int>> &columns, QWidget *parent);

    // Empties the view, then adds one row per cell list.
    void showRows(const QList<QStringList> &rows);
    void showTally(const PoolTally &tally);
    // The rows selected, from the top row to the bottom one.
    QList<QTreeWidgetItem *> selectedRows() const;

private:
    QLabel *m_statusLine = nullptr;
};
