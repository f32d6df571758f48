#include "console/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// A compact disc with a key across it: what the program lends.
QPixmap drawProgramIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    QRadialGradient disc(QPointF(26, 26), 30);
    disc.setColorAt(0, QColor(0xF4, 0xF8, 0xFF));
    disc.setColorAt(0.6, QColor(0xB8, 0xCB, 0xE8));
    disc.setColorAt(1, QColor(0x6D, 0x86, 0xB5));
    p.setPen(QPen(QColor(0x2E, 0x3F, 0x66), 2));
    p.setBrush(disc);
    p.drawEllipse(QPointF(30, 30), 27, 27);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(30, 30), 6, 6);

    // The key: a ring and a shaft with two teeth, in gold.
    QPainterPath key;
    key.addEllipse(QPointF(40, 44), 9, 9);
    key.addRect(QRectF(46, 41, 16, 6));
    key.addRect(QRectF(54, 47, 3, 6));
    key.addRect(QRectF(59, 47, 3, 8));
    p.setPen(QPen(QColor(0x6B, 0x4A, 0x00), 1.5));
    p.setBrush(QColor(0xF2, 0xB7, 0x05));
    p.drawPath(key.simplified());
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(38, 44), 3, 3);
    return pixmap;
}

// A badge of the tab strip: a rounded square in the game's colour with one letter.
QPixmap drawBadge(const QColor &fill, const QString &letter)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(fill.darker(160), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
    return pixmap;
}

} // namespace

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(drawProgramIcon(size));
    return icon;
}

QIcon tabPicture(int index)
{
    struct Badge
    {
        QColor fill;
        QString letter;
    };
    const std::array<Badge, TabPictureCount> badges = {{
        {QColor(0x60, 0x6C, 0x80), u"K"_s}, // any key
        {QColor(0xB0, 0x20, 0x20), u"D"_s}, // Diablo II
        {QColor(0x70, 0x10, 0x40), u"D"_s}, // its expansion
        {QColor(0x1F, 0x5F, 0xB0), u"W"_s}, // Warcraft III, both tabs
        {QColor(0x2E, 0x8B, 0x57), u"A"_s}, // accounts
    }};
    const Badge &badge = badges.at(std::size_t(index));
    return QIcon(drawBadge(badge.fill, badge.letter));
}
