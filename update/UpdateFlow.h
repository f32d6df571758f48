#pragma once

#include "update/GameCatalogue.h"
#include "update/UpdateSource.h"
#include "update/VersionPage.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class Settings;
class TGDriveDownloadThread;

// The update timer's work: on each tick it asks the maker's version page which server version is
// current. While the running one is current it refreshes the game catalogue ("game.json" and the
// console's game lists); otherwise it downloads the update package, writes the updater kuvo beside
// the server and starts it, which ends this server and starts the new one.
//
// Every web request is asynchronous, so clients are served meanwhile; a tick ends when its last
// request has finished or failed, and only then is the timer armed again, at 5 minutes.
class UpdateFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateFlow)

public:
    // Starts a program detached: program file, arguments, working folder. True when it started.
    using ProgramStarter =
        std::function<bool(const QString &, const QStringList &, const QString &)>;

    static constexpr int FirstTickMs = 100;
    static constexpr int TickMs = 300000;

    // `programFile` is the running server's program file, whose version and name the update
    // uses; `pcType` names this kind of installation to the maker's pages.
    UpdateFlow(const QString &applicationFolder, const QString &programFile, Settings &settings,
               const QString &pcType, QObject *parent = nullptr);
    ~UpdateFlow() override;

    // Arms the timer for its first tick.
    void start();
    // Where a package manager installs the server, a newer version is only reported (once per
    // version, in the log), never downloaded nor installed by the updater.
    void setSelfUpdate(bool enabled) { m_selfUpdate = enabled; }
    QTimer &timer() { return *m_updateTimer; }
    // What the last version page that could be read said.
    const VersionPage &versionPage() const { return m_page; }
    QString gameCataloguePath() const;

    // Tests start the updater with a stand-in; the default starts it for real.
    void setProgramStarter(ProgramStarter starter) { m_startProgram = std::move(starter); }

Q_SIGNALS:
    // The catalogue was read again: the console shows these games.
    void gameListsChanged(const GameLists &lists);
    // An update starts: the console tells the operator for 3 seconds.
    void updateNotice(const QString &caption, const QString &text);
    // Without the self-update: a version higher than the running one is on the maker's page.
    void newerVersionAvailable(const QString &version);
    // A tick's work is over and the timer armed again.
    void tickFinished();

private:
    class Tick;
    using TickHold = std::shared_ptr<Tick>;

    void runTick();
    bool readWebHost();
    void refreshCatalogue(const TickHold &tick);
    void update(const TickHold &tick);

    void checkVersion(std::function<void(bool)> done);
    void checkGameList(const QString &url, std::function<void(bool)> done);
    void processGameList();
    void getCloudDriveIndex(const QString &pcType,
                            std::function<void(std::optional<QJsonObject>)> done);
    void findPackageAddress(const QString &pcType, const QString &fileName,
                            std::function<void(std::optional<QString>)> done);
    void startCloudDriveDownload(const QString &source, const QString &dest);
    void downloadFile(const QString &source, const QString &dest, std::function<void(bool)> done);
    void cloudDriveDownloadFinished(const QString &path, const QString &error);
    void startUpdater(const QString &packageName);

    // A GET of one of the maker's pages, within ReplyGuard::PageBounds.
    QNetworkReply *getPage(const QUrl &url);
    // Calls `then` once the reply has finished, as an event-loop handler; the reply goes after.
    void whenFinished(QNetworkReply *reply, std::function<void()> then);

    QString m_folder;
    QString m_programFile;
    Settings &m_settings;
    QString m_pcType;
    QTimer *m_updateTimer;
    QNetworkAccessManager *m_network;
    ProgramStarter m_startProgram;
    UpdateSource m_source;
    QUrl m_webHost;
    QString m_hostProblem;    // what was last said about a missing or wrong web host
    VersionPage m_page;       // the last page read: FVer, GameListUrl, UseGoogleDrive
    QString m_ignoredVersion; // the last version named that is not higher than the running one
    bool m_selfUpdate = true;
    QString m_reportedVersion; // the last newer version reported instead of installed
    QPointer<TGDriveDownloadThread> m_download;
};
