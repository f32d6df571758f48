/*
 * Turns a comma-separated setting into pairs of address and prefix length, then tests addresses
 * against them. An unreadable item comes out of parseRange with length -1, which parse() keeps out
 * of the list, so contains() compares with valid pairs only.
 */
#include "common/AddressRanges.h"

#include <algorithm>

namespace {

// An address alone is the range of just that address.
QPair<QHostAddress, int> parseRange(const QString &item)
{
    if (item.contains(u'/'))
        return QHostAddress::parseSubnet(item);
    const QHostAddress address(item);
    if (address.isNull())
        return {QHostAddress(), -1};
    return {address, address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
}

} // namespace

AddressRanges AddressRanges::parse(const QString &text, QStringList *refused)
{
    AddressRanges ranges;
    for (const QString &part : text.split(u',')) {
        const QString item = part.trimmed();
        // Blank items, as a trailing comma leaves, are dropped without being reported as refused.
        if (item.isEmpty())
            continue;
        const QPair<QHostAddress, int> range = parseRange(item);
        if (range.second >= 0)
            ranges.m_ranges.append(range);
        else if (refused)
            refused->append(item);
    }
    return ranges;
}

bool AddressRanges::contains(const QHostAddress &address) const
{
    return std::any_of(m_ranges.cbegin(), m_ranges.cend(),
                       [&](const auto &range) { return address.isInSubnet(range); });
}

bool AddressRanges::contains(const QString &address) const
{
    const QHostAddress parsed(address);
    return !parsed.isNull() && contains(parsed);
}
