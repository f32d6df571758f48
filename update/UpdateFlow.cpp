#include "update/UpdateFlow.h"

#include "common/AppVersion.h"
#include "common/AtomicFile.h"
#include "common/Errors.h"
#include "common/FileName.h"
#include "common/Guarded.h"
#include "common/HostInfo.h"
#include "common/Log.h"
#include "common/TextEncoding.h"
#include "update/CloudDriveIndex.h"
#include "update/FileDownload.h"
#include "update/TGDriveDownloadThread.h"
#include "update/UpdaterProgram.h"
#include "update/WebRequests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The body of a page answered with status 200. A failure of the client (no answer, a time-out,
// an HTTP error status, a bound passed) is logged as "Check_ServerAlive : " and then why; any
// other status gives nothing.
std::optional<QByteArray> pageBody(QNetworkReply *reply)
{
    const auto *guard = reply->findChild<ReplyGuard *>();
    if (guard->failed()) {
        DebugLog(u"Check_ServerAlive : "_s);
        DebugLog(u"Check_ServerAlive : %1: %2"_s.arg(loggableAddress(reply->url().toString()),
                                                     guard->errorString()));
        return std::nullopt;
    }
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return std::nullopt;
    return reply->readAll();
}

} // namespace

// Held by every step of a tick that is still to run; the last one to let go ends the tick, so the
// timer is armed again whichever way the tick ended.
class UpdateFlow::Tick final
{
public:
    explicit Tick(UpdateFlow *flow)
        : m_flow(flow)
    {}
    ~Tick()
    {
        if (!m_flow)
            return;
        m_flow->m_updateTimer->start(TickMs);
        Q_EMIT m_flow->tickFinished();
    }
    Q_DISABLE_COPY_MOVE(Tick)

private:
    QPointer<UpdateFlow> m_flow; // null once the flow is being destroyed
};

UpdateFlow::UpdateFlow(const QString &applicationFolder, const QString &programFile,
                       Settings &settings, const QString &pcType, QObject *parent)
    : QObject(parent)
    , m_folder(applicationFolder)
    , m_programFile(programFile)
    , m_settings(settings)
    , m_pcType(pcType)
    , m_updateTimer(new QTimer(this))
    , m_network(new QNetworkAccessManager(this))
    , m_startProgram(
          [](const QString &program, const QStringList &arguments, const QString &folder) {
              return QProcess::startDetached(program, arguments, folder);
          })
{
    m_updateTimer->setSingleShot(true);
    connect(m_updateTimer, &QTimer::timeout, this, &UpdateFlow::runTick);
}

UpdateFlow::~UpdateFlow() = default;

void UpdateFlow::start()
{
    m_updateTimer->start(FirstTickMs);
}

QString UpdateFlow::gameCataloguePath() const
{
    return gameCatalogueFile(m_folder);
}

QNetworkReply *UpdateFlow::getPage(const QUrl &url)
{
    QNetworkReply *reply = m_network->get(pageRequest(url));
    new ReplyGuard(reply, ReplyGuard::PageBounds);
    return reply;
}

void UpdateFlow::whenFinished(QNetworkReply *reply, std::function<void()> then)
{
    connect(reply, &QNetworkReply::finished, this, [reply, then = std::move(then)] {
        reply->deleteLater();
        RunGuarded(then);
    });
}

void UpdateFlow::runTick()
{
    const auto tick = std::make_shared<Tick>(this);
    RunGuarded([&] {
        if (!readWebHost())
            return;
        checkVersion([this, tick](bool updateDue) {
            if (updateDue && m_selfUpdate)
                return update(tick);
            if (updateDue && m_page.FVer != std::exchange(m_reportedVersion, m_page.FVer)) {
                DebugLog(u"Check_Version : a newer version %1 is available; the package "
                         u"manager installs it"_s.arg(m_page.FVer));
                Q_EMIT newerVersionAvailable(m_page.FVer);
            }
            refreshCatalogue(tick);
        });
    });
}

// Reads where the maker's pages are. Without a usable host nothing is asked at all; that is said
// once, not at every tick.
bool UpdateFlow::readWebHost()
{
    m_source = UpdateSource::read(m_settings);
    const QString host = m_source.webHostFor(m_pcType);
    m_webHost = webHostUrl(host);
    QString problem;
    if (host.isEmpty())
        problem = u"no web host is set in cdset.ini, section \"update\": no version check, "
                  u"no catalogue, no updates"_s;
    else if (!m_webHost.isValid())
        problem = u"\"%1\" in cdset.ini, section \"update\", is not a host name: no version "
                  u"check, no catalogue, no updates"_s.arg(host);
    if (!problem.isEmpty() && problem != m_hostProblem)
        DebugLog(u"Timer_UpdateTimer : "_s + problem);
    m_hostProblem = problem;
    return problem.isEmpty();
}

void UpdateFlow::refreshCatalogue(const TickHold &tick)
{
    if (m_page.GameListUrl.isEmpty())
        return;
    checkGameList(m_page.GameListUrl, [this, tick](bool saved) {
        if (saved)
            processGameList();
    });
}

void UpdateFlow::update(const TickHold &tick)
{
    // One download of a package at a time: a second one would write the same files.
    if (m_download) {
        DebugLog(u"Timer_UpdateTimer : the download of %1 is still running"_s.arg(
            m_download->properties().destPath));
        return;
    }
    const QString packageName = u"%1.%2.zip"_s.arg(GetFileBaseName(m_programFile), m_page.FVer);
    const QString dest = QDir(m_folder).filePath(packageName);
    const bool cloudDrive = m_page.UseGoogleDrive;
    // Only the cloud-drive route has an address to fall back on.
    const QUrl fallback = cloudDrive ? m_source.ftpPackageUrl(m_pcType, packageName) : QUrl();

    findPackageAddress(m_pcType, packageName, [=, this](const std::optional<QString> &found) {
        const QString address = found.value_or(fallback.toString());
        DebugLog(u"%1, %2, %3, googledrive : %4"_s.arg(
            boolText(IsOS64Bit()), loggableAddress(address), dest, boolText(cloudDrive)));
        Q_EMIT updateNotice(
            u"Rired Odidod Update"_s,
            u"Rired Odidod (ver : %1) 을 업데이트 합니다. 잠시 가다려 주세요..."_s.arg(
                m_page.FVer));
        if (cloudDrive) {
            startCloudDriveDownload(address, dest);
            return;
        }
        downloadFile(address, dest, [this, tick, packageName](bool downloaded) {
            if (downloaded)
                startUpdater(packageName);
        });
    });
}

void UpdateFlow::checkVersion(std::function<void(bool)> done)
{
    QNetworkReply *reply = getPage(versionPageUrl(m_webHost, m_pcType));
    whenFinished(reply, [this, reply, done = std::move(done)] {
        const std::optional<QByteArray> body = pageBody(reply);
        if (!body)
            return done(false);
        const std::optional<VersionPage> page = parseVersionPage(*body);
        if (!page) {
            DebugLog(u"Check_Version : the version page is not a JSON object"_s);
            return done(false);
        }
        m_page = *page;
        const QString running = GetAppVersionStr(m_programFile);
        DebugLog(u"%1, %2"_s.arg(m_page.FVer, running));
        DebugLog(u"GameList : "_s + loggableAddress(m_page.GameListUrl));
        const bool due = isUpdateDue(m_page.FVer, running);
        // Said once per version: a page that keeps naming an old one must not fill the log.
        if (!due && !m_page.FVer.isEmpty() && m_page.FVer != running
            && m_page.FVer != std::exchange(m_ignoredVersion, m_page.FVer))
            DebugLog(u"Check_Version : %1 is not a version higher than %2; no update"_s.arg(
                m_page.FVer, running));
        done(due);
    });
}

void UpdateFlow::checkGameList(const QString &url, std::function<void(bool)> done)
{
    if (!isWebAddress(QUrl(url))) {
        DebugLog(u"Check_GameList : "_s + notWebAddress(url));
        return done(false);
    }
    QNetworkReply *reply = getPage(QUrl(url));
    whenFinished(reply, [this, reply, url, done = std::move(done)] {
        const std::optional<QByteArray> body = pageBody(reply);
        if (!body)
            return done(false);
        const QString path = gameCataloguePath();
        DebugLog(u"Check_GameList : %1, %2"_s.arg(loggableAddress(url), path));
        SaveFile(path, *body);
        done(true);
    });
}

void UpdateFlow::processGameList()
{
    QFile file(gameCataloguePath());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(u"Cannot read %1: %2"_s.arg(file.fileName(), file.errorString()));
    const GameLists lists = readGameCatalogue(file.readAll(), m_pcType);
    Q_EMIT gameListsChanged(lists);
}

void UpdateFlow::getCloudDriveIndex(const QString &pcType,
                                    std::function<void(std::optional<QJsonObject>)> done)
{
    QNetworkReply *reply = getPage(cloudDriveIndexUrl(m_webHost, pcType));
    whenFinished(reply, [reply, done = std::move(done)] {
        if (const auto *guard = reply->findChild<ReplyGuard *>(); guard->failed()) {
            DebugOutput(u"Get_GoogleDrive_JsonFile : "_s + guard->errorString());
            return done(std::nullopt);
        }
        const QByteArray body = reply->readAll();
        if (decodeCp949(body).isEmpty())
            return done(std::nullopt);
        done(parseCloudDriveIndex(body));
    });
}

void UpdateFlow::findPackageAddress(const QString &pcType, const QString &fileName,
                                    std::function<void(std::optional<QString>)> done)
{
    getCloudDriveIndex(pcType,
                       [fileName, done = std::move(done)](std::optional<QJsonObject> index) {
                           done(index ? findDownloadUrl(*index, fileName) : std::nullopt);
                       });
}

void UpdateFlow::startCloudDriveDownload(const QString &source, const QString &dest)
{
    m_download =
        new TGDriveDownloadThread(*m_network, {source, dest, m_source.maxPackageBytes}, this);
    connect(m_download, &TGDriveDownloadThread::finished, this,
            [this](const QString &path, const QString &error) {
                RunGuarded([&] { cloudDriveDownloadFinished(path, error); });
            });
    m_download->Execute();
}

void UpdateFlow::downloadFile(const QString &source, const QString &dest,
                              std::function<void(bool)> done)
{
    auto *download =
        new FileDownload(*m_network, QUrl(source), dest, m_source.maxPackageBytes, this);
    connect(download, &FileDownload::finished, this,
            [done = std::move(done)](const QString &error) {
                if (!error.isEmpty())
                    DebugLog(u"DownloadFile : "_s + error);
                RunGuarded([&] { done(error.isEmpty()); });
            });
}

void UpdateFlow::cloudDriveDownloadFinished(const QString &path, const QString &error)
{
    if (!error.isEmpty()) {
        DebugLog(u"download_error : %1: %2"_s.arg(path, error));
        return;
    }
    startUpdater(QFileInfo(path).fileName());
}

void UpdateFlow::startUpdater(const QString &packageName)
{
    const QString updater = QDir(m_folder).filePath(UpdaterFileName);
    // The copy is made anew for every update, so it is always this server's own kuvo.
    QFile::remove(updater);
    WriteUpdaterProgram(updater);
    const QString serverName = QFileInfo(m_programFile).fileName();
    DebugOutput(u"%1 %2"_s.arg(serverName, packageName));
    // kuvo ends this process without warning: what the log gathered is written first.
    flushLog();
    if (!m_startProgram(updater, {serverName, packageName}, m_folder))
        DebugLog(u"startUpdater : cannot start "_s + updater);
}
