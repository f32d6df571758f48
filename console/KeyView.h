#pragma once

#include "console/ReportView.h"
#include "store/CdKeys.h"

#include <functional>
#include <optional>

// The key view EasyListview: the keys of one CD-key game section in clear text, their enabled flag
// as a check box and the IP of the client that holds each.
class KeyView final : public ReportView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyView)

public:
    explicit KeyView(QWidget *parent = nullptr);

    // Empties the view and fills it with what `readRows` gives. Check changes are reported only
    // once a reload has completed (FClearList), so the marks a reload sets are never written
    // back; a reload that throws leaves them unreported until the next complete one.
    void reload(const std::function<QList<CdKeys::Row>()> &readRows);

    // The keys of the selected rows, top to bottom.
    QStringList selectedKeys() const;
    // The key of the focused row, if there is one.
    std::optional<QString> focusedKey() const;
    // The check state of the first row whose key equals `key` ignoring case, if one does.
    std::optional<bool> enabledOf(const QString &key) const;

Q_SIGNALS:
    // The operator ticked or unticked a row.
    void keyCheckChanged(const QString &key, bool enabled);

private:
    // Whether the rows shown are these keys in this order.
    bool showsKeys(const QList<CdKeys::Row> &rows) const;
    void onItemChanged(QTreeWidgetItem *item, int column);

    bool m_complete = false; // FClearList
};
