#pragma once

#include "console/PoolPage.h"
#include "store/OperatorView.h"

#include <QHash>

#include <memory>

class GameTabs;

namespace Ui {
class KeyPage;
}

// The key page Page_Cdkey: the tab strip of the four CD-key pools, the key view with its filter
// and counts, and the key box that adds and saves keys. Its commands switch keys on and off, save
// the box, delete the selected keys, free the focused one and release the PC of a row.
class KeyPage final : public PoolPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyPage)

public:
    KeyPage(ConsoleStore &store, const QString &folder, const QLabel &header,
            QWidget *parent = nullptr);
    ~KeyPage() override;

    // The form's controls keep the object names the glossary in CONTRIBUTING.md lists.
    Ui::KeyPage &ui() { return *m_ui; }
    GameTabs &tabs();
    // Shows the CD-key pool of a tab: its rows, counts and where the key box saves.
    void showPool(const QString &gameType);
    // Counts the four pools into their tabs and the line under the view.
    void showCounts();
    // The four pools' counts as last shown.
    const QHash<QString, PoolTally> &tallies() const { return m_tallies; }
    // The pool the key box saves into: the one its text was typed for, else the tab shown.
    QString keyBoxGameType() const;

private:
    void reloadRows() override;
    void loadKeyList();
    void keyCheckChanged(const QString &key, bool enabled);
    void keyBoxChanged();
    void showKeyBoxPool();
    void keyRowClicked();
    void saveKeysClicked();
    void deleteClicked() override;
    void resetClicked() override;

    std::unique_ptr<Ui::KeyPage> m_ui;
    QHash<QString, PoolTally> m_tallies;
    // The pool the key box's text was typed for; empty while the box is empty.
    QString m_keyBoxGameType;
    // What the last row clicks put into the key box: text the operator typed is never replaced
    // by a click.
    QString m_keyBoxFromRows;
};
