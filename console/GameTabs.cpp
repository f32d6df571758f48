#include "console/GameTabs.h"

#include "console/Pictures.h"

#include <algorithm>
#include <array>

namespace {

struct GameTab
{
    QString caption;
    int picture;
    QString gameType;
};

const std::array<GameTab, 4> &gameTabs()
{
    static const std::array<GameTab, 4> tabs = {{
        {QStringLiteral("디아블로 2(오리지널)"), 1, QStringLiteral("Diablo2")},
        {QStringLiteral("디아블로 2(확장팩)"), 2, QStringLiteral("Diablo2_Exp")},
        {QStringLiteral("워크래프트 3(오리지널)"), 3, QStringLiteral("WarCraft3")},
        {QStringLiteral("워크래프트 3(확장팩)"), 3, QStringLiteral("WarCraft3_Exp")},
    }};
    return tabs;
}

const GameTab *tabCaptioned(const QString &caption)
{
    const auto &tabs = gameTabs();
    const auto tab = std::find_if(tabs.cbegin(), tabs.cend(),
                                  [&](const GameTab &tab) { return tab.caption == caption; });
    return tab == tabs.cend() ? nullptr : &*tab;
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
    setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 25px; max-width: 200px; }"));
    for (const GameTab &tab : gameTabs())
        addTab(tabPicture(tab.picture), tab.caption);
}

QString GameTabs::gameTypeOf(const QString &caption)
{
    const GameTab *tab = tabCaptioned(caption);
    return tab ? tab->gameType : QString();
}
