#pragma once

#include "store/OperatorView.h"

#include <QTabBar>

// The tab strip of the key page: the four CD-key game types, each a tab with its picture. Tabs can
// be dragged; each tab carries its game type, so its position never names one.
class GameTabs final : public QTabBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameTabs)

public:
    explicit GameTabs(QWidget *parent = nullptr);

    // The name the operator knows a pool of List.ini by: a CD-key game type's tab caption, an
    // account section's own name.
    static QString poolName(const QString &section);

    // The CD-key game type of a tab; empty for no tab.
    QString gameTypeAt(int index) const { return tabData(index).toString(); }
    QString activeGameType() const { return gameTypeAt(currentIndex()); }
    QString activeCaption() const { return tabText(currentIndex()); }
    // The tab of the game type, or -1.
    int tabOfGameType(const QString &gameType) const;
    // Shows "free/all" beside the caption of the game type's tab, in red with "all in use" while
    // the pool is dry; the caption stays as it is.
    void setTally(const QString &gameType, const PoolTally &tally);

protected:
    // The wheel only scrolls the strip, as its scroll buttons do; it never changes the game.
    void wheelEvent(QWheelEvent *event) override;
};
