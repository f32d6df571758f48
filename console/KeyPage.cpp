/*
 * Joins the tab strip, the key view and the key box to the store. Two pools can be in play at
 * once: gameType() is the one shown, on which the row commands act, while keyBoxGameType() is the
 * one the box saves into, fixed when its text is begun. After a change the page reloads through
 * loadKeyList, or only recounts for a tick, and emits countsChanged. Setting the box's text runs
 * keyBoxChanged, so the order in which a handler touches the box and m_keyBoxGameType matters.
 */
#include "console/KeyPage.h"

#include "common/Log.h"
#include "console/GameTabs.h"
#include "console/GuardedConnect.h"
#include "console/WarningColor.h"
#include "link/ConsoleStore.h"
#include "store/PastedKeys.h"
#include "ui_KeyPage.h"

#include <QShortcut>

using namespace Qt::StringLiterals;

KeyPage::KeyPage(ConsoleStore &store, const QString &folder, const QLabel &header, QWidget *parent)
    : PoolPage(store, folder, header, parent)
    , m_ui(std::make_unique<Ui::KeyPage>())
{
    m_ui->setupUi(this);
    // Tab and Backtab leave the key box: a tab typed into a key would be stored with it.
    m_ui->Memo->setTabChangesFocus(true);
    setUpView(m_ui->EasyListview, m_ui->Edit_KeyFilter);
    connectGuarded(m_ui->Memo, &QPlainTextEdit::textChanged, this, &KeyPage::keyBoxChanged);
    // Enter in the box starts the next key, Ctrl+Enter saves it.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // The box owns the shortcut, which works only while the box has the focus. Return and the
        // keypad's Enter are different keys to Qt, hence two shortcuts.
        connectCommand(new QShortcut(keys, m_ui->Memo, nullptr, nullptr, Qt::WidgetShortcut),
                       &QShortcut::activated, this, &KeyPage::saveKeysClicked);
    }
    m_ui->Button_EditAndSave->setToolTip(tr("Ctrl+Enter in the box"));
    connectCommand(m_ui->Button_EditAndSave, &QPushButton::clicked, this,
                   &KeyPage::saveKeysClicked);
    connectGuarded(m_ui->EasyListview, &QAbstractItemView::clicked, this, &KeyPage::keyRowClicked);
    // connectCommand takes only handlers without arguments, so this one calls RunCommand itself to
    // have failed writes shown in the same way.
    connect(m_ui->EasyListview, &KeyView::keyCheckChanged, this,
            [this](const QString &key, bool enabled) {
                RunCommand(this, [&] { keyCheckChanged(key, enabled); });
            });
}

KeyPage::~KeyPage() = default;

GameTabs &KeyPage::tabs()
{
    return *m_ui->ChromeTabs;
}

void KeyPage::showPool(const QString &gameType)
{
    setGameType(gameType);
    loadKeyList();
    // The box keeps its text when the tab changes, so its label may now have to warn that it saves
    // into a pool other than the one shown.
    showKeyBoxPool();
}

void KeyPage::reloadRows()
{
    if (!gameType().isEmpty())
        m_ui->EasyListview->showKeys(store().cdKeys(), gameType());
}

void KeyPage::showCounts()
{
    // All pools are recounted, not just the one shown, because keys can be saved into a pool whose
    // tab is not open.
    for (const QString &type : CdKeys::GameTypes) {
        m_tallies.insert(type, store().cdKeys().tally(type));
        m_ui->ChromeTabs->setTally(type, m_tallies.value(type));
    }
    // value() gives a default tally when no CD-key pool is shown.
    showTally(m_ui->Label_CdkeyStatus, m_tallies.value(gameType()), true);
}

QString KeyPage::keyBoxGameType() const
{
    if (!m_keyBoxGameType.isEmpty())
        return m_keyBoxGameType;
    return gameType();
}

// Text begun under Diablo2 stays with Diablo2 after a change to the WarCraft3 tab. Once the box is
// emptied, the next text typed there belongs to WarCraft3.
void KeyPage::keyBoxChanged()
{
    // The text belongs to the pool it was begun for, whatever tab is shown later.
    if (m_ui->Memo->document()->isEmpty())
        m_keyBoxGameType.clear();
    else if (m_keyBoxGameType.isEmpty())
        m_keyBoxGameType = gameType();
    showKeyBoxPool();
}

void KeyPage::showKeyBoxPool()
{
    const QString pool = keyBoxGameType();
    QLabel *label = m_ui->Label_MemoPool;
    if (pool.isEmpty()) {
        label->setText(tr("Choose a CD-key tab to add keys."));
        label->setStyleSheet({});
        return;
    }
    const bool elsewhere = pool != gameType();
    label->setText(elsewhere ? tr("Saves into: %1 (not the tab shown; save or clear the box)")
                                   .arg(GameTabs::poolName(pool))
                             : tr("Saves into: %1").arg(GameTabs::poolName(pool)));
    label->setStyleSheet(elsewhere ? warningStyleSheet() : QString());
}

// When the list file is missing, the rows and counts stay as last shown and countsChanged is not
// emitted.
void KeyPage::loadKeyList()
{
    if (!listFileExists())
        return;
    if (!gameType().isEmpty())
        m_ui->EasyListview->showKeys(store().cdKeys(), gameType());
    else
        m_ui->EasyListview->clearKeys();
    DebugLog(u"%1, %2, %3"_s.arg(u"Load_CDKeyList"_s, gameType())
                 .arg(m_ui->EasyListview->pool().rowCount()));
    showCounts();
    Q_EMIT countsChanged();
}

void KeyPage::keyCheckChanged(const QString &key, bool enabled)
{
    DebugLog(u"EasyListviewItemCheckChange : %1, %2"_s.arg(boolText(enabled), gameType()));
    if (gameType().isEmpty())
        return;
    try {
        store().cdKeys().setKeyEnabled(gameType(), key, enabled);
    } catch (...) {
        // The row shows the tick already; it goes back to what the file holds.
        m_ui->EasyListview->clearKeys();
        // If the list file is gone this returns early, and the view stays empty instead of showing
        // a tick that was not stored.
        loadKeyList();
        throw;
    }
    // The row already shows its new tick, so a recount is enough and the rows need no reload.
    showCounts();
    Q_EMIT countsChanged();
    Q_EMIT reported(enabled
                        ? tr("%1: a key was switched on.").arg(GameTabs::poolName(gameType()))
                        : tr("%1: a key was switched off.").arg(GameTabs::poolName(gameType())));
}

void KeyPage::keyRowClicked()
{
    const std::optional<int> clicked = m_ui->EasyListview->currentPoolRow();
    // No current row, or an entry without a check state, is logged as unchecked.
    const bool checked =
        clicked && m_ui->EasyListview->pool().entry(*clicked).enabled.value_or(false);
    DebugLog(u"EasyListviewItemClick : %1, %2"_s.arg(boolText(checked), gameType()));
    // A click fills the box only while it is empty or holds what the clicks put there: text the
    // operator typed is never lost to a click.
    const QString typed = m_ui->Memo->toPlainText();
    if (!typed.isEmpty() && typed != m_keyBoxFromRows)
        return;
    // Takes the whole selection, one key a line, not just the row clicked. It is remembered so
    // that the next click recognises the text as its own.
    m_keyBoxFromRows = m_ui->EasyListview->selectedKeys().join(u'\n');
    // The clicked keys belong to the pool shown.
    m_keyBoxGameType.clear();
    // Comes after the pool was cleared: the change runs keyBoxChanged, which then records the pool
    // shown as the owner of the new text.
    m_ui->Memo->setPlainText(m_keyBoxFromRows);
}

void KeyPage::saveKeysClicked()
{
    if (!gameNamed())
        return;
    // A copy, because refilling the box below can clear m_keyBoxGameType while the outcome must
    // still name the pool saved into.
    const QString pool = keyBoxGameType();
    if (pool.isEmpty()) {
        ShowWarning(this, tr("Choose one of the CD-key tabs first."));
        return;
    }
    DebugLog(u"Button_EditAndSaveClick : "_s + pool);
    // If this throws, the lines below do not run and the box keeps all its text.
    const AddedKeys saved = addPastedKeys(store().cdKeys(), pool, m_ui->Memo->toPlainText());
    QStringList refusals;
    QStringList refusedLines;
    for (const PastedKeys::Refused &refused : saved.refused) {
        refusals.append(refused.message(&QCoreApplication::translate));
        refusedLines.append(refused.text);
    }
    // Refused lines stay in the box to be mended, for the same pool; the rest is saved.
    m_keyBoxFromRows.clear();
    // With m_keyBoxFromRows cleared, refused lines count as typed text that a row click leaves
    // alone. When nothing was refused, this empties the box and thereby releases its pool.
    m_ui->Memo->setPlainText(refusedLines.join(u'\n'));
    // Reloads the pool shown, which need not be the one saved into; the recount inside it brings
    // the other tab up to date.
    loadKeyList();
    QString outcome = tr("%1: %2 keys added, %3 already listed.")
                          .arg(GameTabs::poolName(pool))
                          .arg(saved.added)
                          .arg(saved.listed);
    if (refusals.isEmpty()) {
        Q_EMIT reported(outcome);
        return;
    }
    outcome += u' ' + tr("%1 lines refused: %2.").arg(refusals.size()).arg(refusals.join(u"; "));
    Q_EMIT reported(outcome);
    ShowWarning(this, outcome);
}

void KeyPage::deleteClicked()
{
    if (!listFileExists() || gameType().isEmpty())
        return;
    const QStringList keys = m_ui->EasyListview->selectedKeys();
    if (keys.isEmpty() || !AskQuestion(this, tr("Delete the %1 selected keys?").arg(keys.size())))
        return;
    // Uses gameType(), not keyBoxGameType(): the selected rows belong to the pool shown, whatever
    // the box is meant for.
    store().cdKeys().deleteKeys(gameType(), keys);
    loadKeyList();
    Q_EMIT reported(
        tr("%1: %2 keys deleted.").arg(GameTabs::poolName(gameType())).arg(keys.size()));
}

void KeyPage::resetClicked()
{
    if (!listFileExists() || gameType().isEmpty())
        return;
    // Goes by the focused row, not the selection: with several rows selected, only one key is
    // freed.
    const auto key = m_ui->EasyListview->focusedKey();
    if (!key) {
        Q_EMIT reported(tr("Choose the row to free first."));
        return;
    }
    store().cdKeys().resetKey(gameType(), *key);
    loadKeyList();
    Q_EMIT reported(tr("%1: the key is free again.").arg(GameTabs::poolName(gameType())));
}
