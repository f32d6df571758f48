#pragma once

#include "console/ReportView.h"
#include "store/CdKeys.h"

#include <optional>

// The key view EasyListview: the keys of one CD-key game section in clear text, their enabled flag
// as a check box and the IP of the client that holds each.
class KeyView final : public ReportView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyView)

public:
    explicit KeyView(QWidget *parent = nullptr);

    // Shows the section's keys; a hand-out or a release changes only the rows it touched.
    void showKeys(CdKeys &keys, const QString &gameType);
    void clearKeys();

    // The keys of the selected rows, top to bottom; unreadable rows have none.
    QStringList selectedKeys() const;
    // The key of the focused row, if it has one.
    std::optional<QString> focusedKey() const;

Q_SIGNALS:
    // The operator ticked or unticked a row.
    void keyCheckChanged(const QString &key, bool enabled);

private:
    QString m_gameType;
    quint64 m_listingStamp = 0;
};
