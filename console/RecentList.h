#pragma once

#include <QDialog>

class QTreeWidget;

// A small window with the latest of something the status bar points at, newest first: the
// operator's messages, the requests a dry pool denied.
class RecentList final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecentList)

public:
    RecentList(const QString &title, const QStringList &headers, QWidget *parent);

    // Each row holds one text per header.
    void setRows(const QList<QStringList> &rows);
    // Shows the window, in front.
    void showInFront();

    QTreeWidget &list() { return *m_list; }

private:
    QTreeWidget *m_list;
};
