#include "console/TfTavroCdkey.h"

#include "common/AppVersion.h"
#include "common/Errors.h"
#include "common/Guarded.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "common/TextEncoding.h"
#include "common/TickSource.h"
#include "console/Notice.h"
#include "console/PcType.h"
#include "console/Pictures.h"
#include "console/TfSetup.h"
#include "console/Tray.h"
#include "service/KeyService.h"
#include "update/UpdateFlow.h"
#include "update/UpdaterProgram.h"
#include "ui_TfTavroCdkey.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {

const QString CdkeyPage = u"Cdkey"_s;
const QString AutoLoginPage = u"AutoLogin"_s;

} // namespace

TfTavroCdkey::TfTavroCdkey(const QString &applicationFolder, StartService startService,
                           QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TfTavroCdkey>())
    , m_folder(applicationFolder)
    , m_service(new KeyService(applicationFolder, this))
    , m_updates(new UpdateFlow(applicationFolder, QCoreApplication::applicationFilePath(),
                               m_service->settings(), PcType(), this))
    , m_popup(new QMenu(this))
    , m_tray(new Tray(this))
{
    m_ui->setupUi(this);
    setWindowIcon(programIcon());
    move(screen()->availableGeometry().center() - rect().center());
    m_ui->EasyListview->setStatusLine(m_ui->Label_CdkeyStatus);
    m_ui->EasyListview_ID->setStatusLine(m_ui->Label_IDStatus);

    QAction *deleteRows = m_popup->addAction(u"삭제"_s);
    deleteRows->setObjectName(u"N_Delete"_s);
    QAction *resetRow = m_popup->addAction(u"초기화"_s);
    resetRow->setObjectName(u"N_Clear"_s);
    for (QTreeWidget *view : {static_cast<QTreeWidget *>(m_ui->EasyListview),
                              static_cast<QTreeWidget *>(m_ui->EasyListview_ID)}) {
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &at) {
            m_popup->popup(view->viewport()->mapToGlobal(at));
        });
    }

    command(deleteRows, &QAction::triggered, &TfTavroCdkey::N_DeleteClick);
    command(resetRow, &QAction::triggered, &TfTavroCdkey::N_ClearClick);
    command(m_ui->Button_EditAndSave, &QPushButton::clicked,
            &TfTavroCdkey::Button_EditAndSaveClick);
    command(m_ui->Button_SetID, &QPushButton::clicked, &TfTavroCdkey::Button_SetIDClick);
    guard(m_ui->Button_Test, &QPushButton::clicked, &TfTavroCdkey::Button_TestClick);
    guard(m_ui->EasyListview, &QTreeWidget::itemClicked, &TfTavroCdkey::EasyListviewItemClick);
    guard(m_ui->EasyListview_ID, &QTreeWidget::itemClicked,
          &TfTavroCdkey::EasyListview_IDItemClick);
    guard(&m_service->cdKeys(), &CdKeys::cdKeysChanged, &TfTavroCdkey::poolsChanged);
    guard(&m_service->accounts(), &Accounts::accountsChanged, &TfTavroCdkey::poolsChanged);
    m_viewRefresh.setSingleShot(true);
    m_viewRefresh.setInterval(ViewRefreshMs);
    guard(&m_viewRefresh, &QTimer::timeout, &TfTavroCdkey::refreshStaleView);
    guard(m_tray, &Tray::showRequested, &TfTavroCdkey::N_ShowClick);
    guard(m_tray, &Tray::exitRequested, &TfTavroCdkey::Exit1Click);
    connect(m_tray, &Tray::setupRequested, this, [this] {
        TfSetup &setup = setupDialog();
        setup.show();
        setup.raise();
        setup.activateWindow();
    });
    connect(m_updates, &UpdateFlow::gameListsChanged, this, &TfTavroCdkey::setGameLists);
    connect(m_updates, &UpdateFlow::updateNotice, this,
            [this](const QString &caption, const QString &text) {
                ShowPassingMessage(this, caption, text, std::chrono::seconds(3));
            });
    connect(m_ui->EasyListview, &KeyView::keyCheckChanged, this,
            [this](const QString &key, bool enabled) {
                RunCommand(this, [&] { EasyListviewItemCheckChange(key, enabled); });
            });
    connect(m_ui->ChromeTabs, &QTabBar::currentChanged, this,
            [this](int index) { RunGuarded([&] { ChromeTabsActiveTabChanged(index); }); });
    for (QListWidget *list : {m_ui->ListBox_CdkeyList, m_ui->ListBox_SteamList}) {
        connect(list, &QListWidget::itemClicked, this,
                [this, list] { RunGuarded([&] { ListBox_CdkeyListClick(list); }); });
    }

    FormCreate(startService);
}

TfTavroCdkey::~TfTavroCdkey() = default;

template<typename Sender, typename Signal>
void TfTavroCdkey::guard(Sender *sender, Signal signal, void (TfTavroCdkey::*handler)())
{
    connect(sender, signal, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
}

template<typename Sender, typename Signal>
void TfTavroCdkey::command(Sender *sender, Signal signal, void (TfTavroCdkey::*handler)())
{
    connect(sender, signal, this,
            [this, handler] { RunCommand(this, [&] { (this->*handler)(); }); });
}

TfSetup &TfTavroCdkey::setupDialog()
{
    if (!m_setup)
        m_setup = new TfSetup(m_service->settings(), this);
    return *m_setup;
}

void TfTavroCdkey::setGameLists(const QStringList &cdkeyGames, const QStringList &accountGames)
{
    m_ui->ListBox_CdkeyList->clear();
    m_ui->ListBox_CdkeyList->addItems(cdkeyGames);
    m_ui->ListBox_SteamList->clear();
    m_ui->ListBox_SteamList->addItems(accountGames);
}

void TfTavroCdkey::FormCreate(StartService startService)
{
    setWindowTitle(windowTitle()
                   + u" [%1]"_s.arg(GetAppVersionStr(QCoreApplication::applicationFilePath())));
    // The first state: first tab, key page, the tab's caption as the game name. No game is
    // selected before the window is first shown.
    m_ui->ChromeTabs->setCurrentIndex(0);
    m_ui->Notebook->setCurrentWidget(m_ui->Page_Cdkey);
    m_ui->Panel_Game->setText(m_ui->ChromeTabs->activeCaption());
    m_ui->Button_Test->setVisible(PcType() == u"test");
    // A port that cannot be taken leaves the service partly inactive; the window still opens.
    if (startService == StartService::Yes) {
        RunGuarded([this] { m_service->start(); });
        m_updates->start();
    }
    // The updater left from an earlier self-update has done its work.
    QFile::remove(QDir(m_folder).filePath(UpdaterFileName));
}

void TfTavroCdkey::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Restoring from the task bar is no new showing; becoming visible is.
    if (!event->spontaneous())
        RunGuarded([this] { FormShow(); });
    RunGuarded([this] { refreshStaleView(); });
}

void TfTavroCdkey::FormShow()
{
    m_shown = true;
    Process_GameType(m_ui->ChromeTabs->activeCaption());
}

void TfTavroCdkey::closeEvent(QCloseEvent *event)
{
    if (!m_close) {
        // FormCloseQuery: the server goes on serving out of the way. Without a tray a hidden
        // window could never come back, so there it is only minimised.
        event->ignore();
        if (Tray::available())
            hide();
        else
            showMinimized();
        return;
    }
    // FormClose: nothing may receive once the queue goes.
    m_service->stop();
    event->accept();
    Q_EMIT closed();
}

void TfTavroCdkey::Exit1Click()
{
    m_close = true;
    close();
}

void TfTavroCdkey::N_ShowClick()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

bool TfTavroCdkey::Process_GameType(const QString &game_)
{
    if (!m_shown)
        return false;
    DebugLog(u"Process_GameType : "_s + game_);
    m_gameType.clear();
    m_ui->GroupBox_SetID->hide();
    if (const QString type = GameTabs::gameTypeOf(game_); !type.isEmpty()) {
        m_gameType = type;
        m_ui->Notebook->setCurrentWidget(m_ui->Page_Cdkey);
        Load_CDKeyList();
    }
    return !m_gameType.isEmpty();
}

void TfTavroCdkey::ChromeTabsActiveTabChanged(int index)
{
    const QString caption = m_ui->ChromeTabs->tabText(index);
    DebugLog(caption);
    m_ui->Panel_Game->setText(caption);
    Process_GameType(caption);
}

void TfTavroCdkey::ListBox_CdkeyListClick(QObject *sender)
{
    auto *list = qobject_cast<QListWidget *>(sender);
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    const QString game = selected.first()->text();
    DebugLog(game);
    m_ui->Panel_Game->setText(game);
    if (list->objectName() == u"ListBox_CdkeyList") {
        m_ui->ListBox_SteamList->clearSelection();
        m_ui->Notebook->setCurrentWidget(m_ui->Page_Cdkey);
    } else if (list->objectName() == u"ListBox_SteamList") {
        m_gameType = game;
        m_ui->ListBox_CdkeyList->clearSelection();
        m_ui->Notebook->setCurrentWidget(m_ui->Page_AutoLogin);
        Load_AutoLoginID();
    }
}

bool TfTavroCdkey::listFileExists() const
{
    return QFileInfo::exists(QDir(m_folder).filePath(u"List.ini"_s));
}

QString TfTavroCdkey::pageCaption() const
{
    return m_ui->Notebook->currentWidget()->windowTitle();
}

void TfTavroCdkey::Load_CDKeyList()
{
    m_viewStale = false;
    m_ui->GroupBox_SetID->hide();
    if (!listFileExists())
        return;
    const bool isGameType = CdKeys::GameTypes.contains(m_gameType);
    m_ui->EasyListview->reload([&] {
        QList<CdKeys::Row> rows;
        if (isGameType)
            rows = m_service->cdKeys().rows(m_gameType);
        DebugLog(u"%1, %2, %3"_s.arg(u"Load_CDKeyList"_s, m_gameType).arg(rows.size()));
        return rows;
    });
}

void TfTavroCdkey::poolsChanged()
{
    m_viewStale = true;
    if (isVisible() && !m_viewRefresh.isActive())
        m_viewRefresh.start();
}

void TfTavroCdkey::refreshStaleView()
{
    if (!m_viewStale || !isVisible())
        return;
    if (pageCaption() == CdkeyPage)
        Load_CDKeyList();
    else if (pageCaption() == AutoLoginPage)
        Load_AutoLoginID();
}

void TfTavroCdkey::Load_AutoLoginID()
{
    m_viewStale = false;
    m_ui->GroupBox_SetID->show();
    if (!listFileExists())
        return;
    m_ui->EasyListview_ID->reload([&] { return m_service->accounts().rows(m_gameType); });
}

void TfTavroCdkey::EasyListviewItemCheckChange(const QString &key, bool enabled)
{
    DebugLog(u"EasyListviewItemCheckChange : %1, %2"_s.arg(boolText(enabled), m_gameType));
    if (CdKeys::GameTypes.contains(m_gameType))
        m_service->cdKeys().setKeyEnabled(m_gameType, key, enabled);
}

void TfTavroCdkey::EasyListviewItemClick()
{
    const QTreeWidgetItem *clicked = m_ui->EasyListview->currentItem();
    const bool checked = clicked && clicked->checkState(0) == Qt::Checked;
    DebugLog(u"EasyListviewItemClick : %1, %2"_s.arg(boolText(checked), m_gameType));
    m_ui->Memo->setPlainText(m_ui->EasyListview->selectedKeys().join(u'\n'));
}

void TfTavroCdkey::EasyListview_IDItemClick()
{
    if (const auto account = m_ui->EasyListview_ID->focusedAccount()) {
        m_ui->Edit_ID->setText(account->id);
        m_ui->Edit_Pass->setText(account->password);
    }
}

void TfTavroCdkey::Button_EditAndSaveClick()
{
    if (m_ui->Panel_Game->text().isEmpty()) {
        ShowMessage(this, u"Please select the game."_s);
        return;
    }
    const QString text = m_ui->Memo->toPlainText();
    if (!text.isEmpty()) {
        // Each line as typed; a listed key keeps its check mark, a new one may go out at once.
        QList<std::pair<QString, bool>> keys;
        for (const QString &line : text.split(u'\n')) {
            DebugLog(u"Button_EditAndSaveClick : "_s + m_gameType);
            if (line.trimmed().isEmpty() || !CdKeys::GameTypes.contains(m_gameType))
                continue;
            keys.append({line, m_ui->EasyListview->enabledOf(line).value_or(true)});
        }
        if (!keys.isEmpty())
            m_service->cdKeys().setKeysEnabled(m_gameType, keys);
        Load_CDKeyList();
    }
    m_ui->Memo->clear();
}

void TfTavroCdkey::Button_SetIDClick()
{
    if (m_ui->Panel_Game->text().isEmpty()) {
        ShowMessage(this, u"Please select the game."_s);
        return;
    }
    const QString id = m_ui->Edit_ID->text();
    const QString password = m_ui->Edit_Pass->text();
    if (id.isEmpty() || password.isEmpty())
        return;
    try {
        m_service->accounts().addAccount(m_gameType, id, password, TickSource::system().ticks());
    } catch (const RefusedTextError &error) {
        ShowMessage(this, error.message());
        return;
    }
    Load_AutoLoginID();
    DebugLog(u"Button_SetIDClick : %1, %2"_s.arg(m_gameType, id));
}

void TfTavroCdkey::N_DeleteClick()
{
    if (!listFileExists())
        return;
    if (pageCaption() == CdkeyPage) {
        const QStringList keys = m_ui->EasyListview->selectedKeys();
        if (CdKeys::GameTypes.contains(m_gameType))
            m_service->cdKeys().deleteKeys(m_gameType, keys);
        Load_CDKeyList();
    } else if (pageCaption() == AutoLoginPage) {
        QStringList names;
        for (const Accounts::Row &row : m_ui->EasyListview_ID->selectedAccounts())
            names.append(m_service->accounts().entryName(row.id, row.suffix));
        m_service->accounts().deleteAccounts(m_gameType, names);
        Load_AutoLoginID();
    }
}

void TfTavroCdkey::N_ClearClick()
{
    if (!listFileExists())
        return;
    if (pageCaption() == CdkeyPage) {
        if (const auto key = m_ui->EasyListview->focusedKey()) {
            m_service->cdKeys().resetKey(*key);
            Load_CDKeyList();
        }
    } else if (pageCaption() == AutoLoginPage) {
        if (const auto account = m_ui->EasyListview_ID->focusedAccount()) {
            m_service->accounts().resetAccount(
                m_gameType, m_service->accounts().entryName(account->id, account->suffix));
            Load_AutoLoginID();
        }
    }
}

void TfTavroCdkey::Button_TestClick()
{
    const QString text = QString::fromUtf8(QJsonDocument(QJsonObject{{u"command"_s, u"test"_s},
                                                                     {u"game"_s, u"테스트"_s},
                                                                     {u"ip"_s, GetLocalIP()}})
                                               .toJson(QJsonDocument::Compact));
    m_service->replies().Process_Ack_CdkeyInfo(text);
    m_service->datagrams().sendBroadcast(encodeCp949(text));
}
