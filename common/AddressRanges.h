#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Client addresses as a cafe's settings name them: single addresses and CIDR ranges,
// comma-separated, blanks around each ignored ("10.0.0.5, 192.168.0.0/24").
class AddressRanges final
{
public:
    // The items that are an address or a range; each other item is left out and, when asked
    // for, named in `refused`.
    static AddressRanges parse(const QString &text, QStringList *refused = nullptr);

    bool isEmpty() const { return m_ranges.isEmpty(); }
    bool contains(const QHostAddress &address) const;
    // `address` as dotted-decimal text; text that is no address is in no range.
    bool contains(const QString &address) const;

private:
    QList<QPair<QHostAddress, int>> m_ranges;
};
