#pragma once

#include <QTabBar>

// The tab strip of the key page: the four CD-key game types, each a tab with its picture. Tabs can
// be dragged; a tab's caption, never its position, names its game type.
class GameTabs final : public QTabBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameTabs)

public:
    explicit GameTabs(QWidget *parent = nullptr);

    // The CD-key game type a caption names (exact match); empty for any other text.
    static QString gameTypeOf(const QString &caption);

    QString activeCaption() const { return tabText(currentIndex()); }
};
