/*
 * Builds the tab strip from one fixed table and later finds a tab by the game type stored as its
 * data, since dragging changes the indexes. Counts are labels set as right-side tab buttons, apart
 * from the captions. Wheel turns become clicks on the strip's own scroll buttons.
 */
#include "console/GameTabs.h"

#include "console/Pictures.h"
#include "console/WarningColor.h"

#include <QLabel>
#include <QToolButton>
#include <QWheelEvent>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// gameType becomes the tab's data and is what poolName and setTally match on. picture need not be
// unique: both WarCraft 3 tabs use 3.
struct GameTab
{
    QString caption;
    int picture;
    QString gameType;
};

// The captions are the names operators know the pools by; never translated.
const std::array<GameTab, 4> &gameTabs()
{
    static const std::array<GameTab, 4> tabs = {{
        {u"디아블로 2(오리지널)"_s, 1, u"Diablo2"_s},
        {u"디아블로 2(확장팩)"_s, 2, u"Diablo2_Exp"_s},
        {u"워크래프트 3(오리지널)"_s, 3, u"WarCraft3"_s},
        {u"워크래프트 3(확장팩)"_s, 3, u"WarCraft3_Exp"_s},
    }};
    return tabs;
}

} // namespace

GameTabs::GameTabs(QWidget *parent)
    : QTabBar(parent)
{
    setMovable(true);
    setUsesScrollButtons(true);
    setTabsClosable(false);
    setExpanding(false);
    setDrawBase(false);
    setIconSize(QSize(16, 16));
    // Whole captions; the scroll buttons take over when the tabs do not fit.
    setElideMode(Qt::ElideNone);
    setStyleSheet(u"QTabBar::tab { min-width: 25px; max-width: 200px; }"_s);
    for (const GameTab &tab : gameTabs())
        setTabData(addTab(tabPicture(tab.picture), tab.caption), tab.gameType);
}

QString GameTabs::poolName(const QString &section)
{
    for (const GameTab &tab : gameTabs()) {
        if (tab.gameType == section)
            return tab.caption;
    }
    return section;
}

int GameTabs::tabOfGameType(const QString &gameType) const
{
    for (int index = 0; index < count(); ++index) {
        if (gameTypeAt(index) == gameType)
            return index;
    }
    return -1;
}

void GameTabs::setTally(const QString &gameType, const PoolTally &tally)
{
    const int index = tabOfGameType(gameType);
    if (index < 0)
        return;
    // A new label for a new text: the tab makes room for its width only when it is set.
    const QString count = tr("%1/%2").arg(tally.free).arg(tally.total());
    // With 3 free of 5 the label reads "3/5"; a dry pool of 5 reads "0/5 all in use".
    const QString text = tally.dry() ? tr("%1 all in use").arg(count) : count;
    auto *label = qobject_cast<QLabel *>(tabButton(index, QTabBar::RightSide));
    if (!label || label->text() != text) {
        // The old label is deleted only when control returns to the event loop, after the new one
        // has taken its place in the tab.
        if (label)
            label->deleteLater();
        label = new QLabel(text, this);
        label->setStyleSheet(tally.dry() ? warningStyleSheet() : QString());
        setTabButton(index, QTabBar::RightSide, label);
    }
    // Set on each call, even when the label is kept: held and switched-off counts can shift while
    // the text stays the same.
    label->setToolTip(tr("Free: %1    Held: %2    Switched off: %3")
                          .arg(tally.free)
                          .arg(tally.held)
                          .arg(tally.off));
}

void GameTabs::wheelEvent(QWheelEvent *event)
{
    // A wheel turned only sideways reports 0 for y, so x decides then.
    const int steps =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    const Qt::ArrowType towards = steps > 0 ? Qt::LeftArrow : Qt::RightArrow;
    for (QToolButton *button : findChildren<QToolButton *>()) {
        // One click for each wheel event, whatever the size of its delta; a hidden or disabled
        // button marks nothing to scroll that way.
        if (button->arrowType() == towards && button->isVisible() && button->isEnabled())
            button->click();
    }
    // The base handler is not called, because QTabBar's own would switch the current tab.
    event->accept();
}
