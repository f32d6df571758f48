/*
 * Drives the update timer of UpdateFlow tick by tick against a web server on loopback, and checks
 * the requests made, the files written, the log lines and the recorded starts of the updater. A
 * test puts up its pages on the server that init() made, builds an Installation with that server's
 * host, starts a StderrCapture and calls tick(), which returns once tickFinished arrives. What the
 * flow learned stays in the Installation, so a second tick shows what is kept, repeated or said
 * just once. A cloud download goes on after its tick has ended, so those tests wait further with
 * the QTRY macros.
 */
#include "LocalWebServer.h"
#include "StderrCapture.h"
#include "TestFiles.h"
#include "store/Settings.h"
#include "update/UpdateFlow.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The running server of these tests: a program file named "Server.exe" whose version note says
// 17.5.22.1 (a copy of kuvo), so the package of version V is "Server.V.zip".
const QString Running = u"17.5.22.1"_s;
// Higher than Running in the third number, 23 against 22, which is enough to make an update due.
const QString Newer = u"17.5.23.0"_s;
// Has to keep step with Newer: the index is searched for exactly this title.
const QString Package = u"Server.17.5.23.0.zip"_s;
const QByteArray PackageBytes = "PK\x03\x04 the package of the later server";
// One program for each list: "Diablo II.exe" goes to the CD key games, "steam.exe" to the account
// games.
const QByteArray Catalogue = R"({"list":[{"cdkey":"true","name":"Diablo","exe":"Diablo II.exe"},)"
                             R"({"cdkey":"true","name":"Steam","exe":"steam.exe"}]})";

// A server's folder and its update timer, pointed at a local web server, with the updater's
// start recorded instead of made.
class Installation
{
public:
    // The program file and cdset.ini come into the folder after m_settings and m_flow are built.
    // The flow therefore has to read them later, and the tests that change cdset.ini between two
    // ticks count on that.
    explicit Installation(const QString &webHost, const QString &pcType = u"qorv"_s)
        : m_settings(path(u"cdset.ini"_s))
        , m_flow(m_dir.path(), path(u"Server.exe"_s), m_settings, pcType)
    {
        QFile::copy(QString::fromUtf8(KUVO_FILE), path(u"Server.exe"_s));
        // An empty host leaves the folder without a cdset.ini, which is the case of a server that
        // was not set up.
        if (!webHost.isEmpty())
            setUpdateSettings(u"primary_web_host="_s + webHost);
        // Returning true tells the flow that the updater started. The lambda holds `this`, so the
        // record and the flow have to live in the same object.
        m_flow.setProgramStarter(
            [this](const QString &program, const QStringList &arguments, const QString &folder) {
                started.append(QStringList{program} + arguments + QStringList{folder});
                return true;
            });
    }

    // An empty name gives the folder itself, which is how the tests write the updater's working
    // folder.
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    UpdateFlow &flow() { return m_flow; }

    void setUpdateSettings(const QString &lines) const
    {
        // The file is replaced as a whole. A test that adds a setting has to repeat the web host,
        // or the next tick finds none.
        writeFile(path(u"cdset.ini"_s), "[update]\n" + lines.toUtf8() + '\n');
    }

    // Runs one tick of the update timer to its end.
    bool tick(int patienceMs = 15000)
    {
        // The spy is made before the timer starts, so that the end of the tick cannot be missed.
        QSignalSpy finished(&m_flow, &UpdateFlow::tickFinished);
        // Fires at the next turn of the event loop and sets the interval to 0. A test that finds
        // the interval at TickMs afterwards has thereby shown that the tick armed the timer anew.
        // The result is false when the tick is not over in `patienceMs`.
        m_flow.timer().start(0);
        return finished.wait(patienceMs);
    }

    QList<QStringList> started; // program, arguments, working folder

private:
    // The order of these members matters: path() already reads m_dir while m_settings and m_flow
    // are being built. They go in reverse order, so the flow is gone before the folder is removed.
    QTemporaryDir m_dir;
    Settings m_settings;
    UpdateFlow m_flow;
};

// The three keys are written whatever the values are, so a page without a version has an empty
// text there and not a missing key.
QByteArray versionPage(const QString &version, const QString &gameList, bool cloudDrive)
{
    return QJsonDocument(QJsonObject{{u"cdkeyver"_s, version},
                                     {u"gamelist"_s, gameList},
                                     {u"use_google_drive"_s, cloudDrive}})
        .toJson();
}

// A list of one entry in the form of the cloud-drive index: the package's file name as title, and
// its address.
QByteArray indexListing(const QString &title, const QString &address)
{
    return QJsonDocument(
               QJsonObject{{u"list"_s, QJsonArray{QJsonObject{{u"title"_s, title},
                                                              {u"down_url"_s, address}}}}})
        .toJson();
}

} // namespace

// The update timer's work against a real web server on loopback: the version check, the game
// catalogue, both download routes up to the start of the updater, and the timer itself.
class TestUpdateFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void noUpdateDueRefreshesTheCatalogue_data();
    void noUpdateDueRefreshesTheCatalogue();
    void catalogueAddressIsLoggedWithoutItsPassword();
    void failedVersionCheckKeepsWhatWasLearned_data();
    void failedVersionCheckKeepsWhatWasLearned();
    void failedCatalogueKeepsFileAndLists();
    void alternateHostServesItsOwnPcType();
    void withoutWebHostNothingIsAsked();
    void systemRouteStartsTheUpdater();
    void systemRouteWithoutIndexEntryStartsNothing();
    void cloudRouteStartsTheUpdaterWhenTheDownloadIsComplete();
    void cloudRouteFallsBackToFtpAndFails();
    void oneDownloadAtATime();
    void tickThatFailsStillArmsTheTimer();
    void pagesBeyondTheirBoundsEndTheTick_data();
    void pagesBeyondTheirBoundsEndTheTick();
    void versionNotHigherIsIgnoredAndSaidOnce_data();
    void versionNotHigherIsIgnoredAndSaidOnce();
    void withoutSelfUpdateANewerVersionIsOnlyReported();

private:
    // The maker's pages say the running server is current (or names `version`), and give a
    // catalogue, whose address is returned.
    QString serveCatalogue(const QString &version = Running, bool cloudDrive = false);
    // The maker's pages name the newer version, and the index lists its package at `path`.
    void serveUpdate(bool cloudDrive, const QString &path);

    // A pointer, so that init() can give each test and each data row a server with no routes and
    // no recorded requests.
    std::unique_ptr<LocalWebServer> m_web;
};

void TestUpdateFlow::init()
{
    // Runs before each test function and each row. If the server is not up, the check below fails
    // and Qt Test leaves out the test body.
    m_web = std::make_unique<LocalWebServer>();
    QVERIFY2(m_web->isRunning(), qPrintable(m_web->errorString()));
}

void TestUpdateFlow::cleanup()
{
    // The Installation is a local of the test and already gone, so the server outlives the flow
    // that talks to it.
    m_web.reset();
}

QString TestUpdateFlow::serveCatalogue(const QString &version, bool cloudDrive)
{
    // The address is made first because the version page has to name it; the flow finds the
    // catalogue through that page alone.
    QString catalogueUrl = m_web->url(u"/game.json"_s).toString();
    m_web->serve(u"/inst/rolvan_ver.html"_s, 200, versionPage(version, catalogueUrl, cloudDrive));
    m_web->serve(u"/game.json"_s, 200, Catalogue);
    return catalogueUrl;
}

void TestUpdateFlow::catalogueAddressIsLoggedWithoutItsPassword()
{
    QUrl catalogue = m_web->url(u"/game.json"_s);
    // The login becomes part of the address on the page, since toString() keeps the password.
    // Without that, the search for it in the log would prove nothing.
    catalogue.setUserInfo(u"cafe:s3cret"_s);
    m_web->serve(u"/inst/rolvan_ver.html"_s, 200,
                 versionPage(Running, catalogue.toString(), false));
    m_web->serve(u"/game.json"_s, 200, Catalogue);
    Installation server(m_web->host());
    StderrCapture log;
    QVERIFY(server.tick());
    // A null password takes the colon away as well, so the expected line still has the user name
    // followed by the at sign and the host.
    catalogue.setPassword({});
    const QStringList lines = log.lines();
    QVERIFY(lines.contains(u"TavroCdkey : GameList : "_s + catalogue.toString()));
    QVERIFY(lines.filter(u"s3cret"_s).isEmpty());
}

void TestUpdateFlow::serveUpdate(bool cloudDrive, const QString &path)
{
    // The page gives no catalogue address, so the tick is about the update alone. The package is
    // not put up here: a caller that wants it downloaded serves `path` itself.
    m_web->serve(u"/inst/rolvan_ver.html"_s, 200, versionPage(Newer, {}, cloudDrive));
    // Named after the pc type "qorv", the default of Installation. Both download routes look the
    // package up in this index.
    m_web->serve(u"/inst/googledrive/qorv.json"_s, 200,
                 indexListing(Package, m_web->url(path).toString()));
}

void TestUpdateFlow::noUpdateDueRefreshesTheCatalogue_data()
{
    QTest::addColumn<QString>("pageVersion");
    QTest::newRow("the running version") << Running;
    // An empty version must count as no update due, not as a version that differs from the running
    // one.
    QTest::newRow("no version named") << QString();
}

void TestUpdateFlow::noUpdateDueRefreshesTheCatalogue()
{
    QFETCH(QString, pageVersion);
    LocalWebServer &web = *m_web;
    // The page switches the cloud drive on, which must start nothing as long as no newer version
    // is named.
    const QString catalogueUrl = serveCatalogue(pageVersion, true);
    Installation server(web.host());
    QSignalSpy notices(&server.flow(), &UpdateFlow::updateNotice);
    QSignalSpy lists(&server.flow(), &UpdateFlow::gameListsChanged);
    StderrCapture log;

    QVERIFY(server.tick());

    QCOMPARE(notices.size(), 0);
    QVERIFY(server.started.isEmpty());
    // Exactly these two requests, in this order: the catalogue address is known just after the
    // version page, and the cloud-drive index is not asked for.
    QCOMPARE(web.requestLines(),
             QStringList({u"GET /inst/rolvan_ver.html?pctype=qorv"_s, u"GET /game.json"_s}));
    QCOMPARE(web.requests().first().headers.value(u"user-agent"_s), u"Mozilla/4.0"_s);
    QCOMPARE(server.flow().versionPage().FVer, pageVersion);
    QCOMPARE(server.flow().versionPage().GameListUrl, catalogueUrl);
    QVERIFY(server.flow().versionPage().UseGoogleDrive);
    QCOMPARE(readFile(server.path(u"game.json"_s)), Catalogue);
    // One signal for one tick, carrying both lists; each of the two programs in the catalogue has
    // to be in its own.
    QCOMPARE(lists.size(), 1);
    const auto shown = lists.first().at(0).value<GameLists>();
    QCOMPARE(shown.cdkeyGames, QStringList{u"Diablo"_s});
    QCOMPARE(shown.accountGames, QStringList{u"Steam"_s});
    const QStringList lines = log.lines();
    QVERIFY(lines.contains(u"TavroCdkey : %1, %2"_s.arg(pageVersion, Running)));
    QVERIFY(lines.contains(u"TavroCdkey : GameList : "_s + catalogueUrl));
    QVERIFY(lines.contains(
        u"TavroCdkey : Check_GameList : %1, %2"_s.arg(catalogueUrl, server.path(u"game.json"_s))));
    // tick() had set the interval to 0, so TickMs can come just from the flow arming its timer
    // again.
    QVERIFY(server.flow().timer().isActive());
    QCOMPARE(server.flow().timer().interval(), UpdateFlow::TickMs);
}

void TestUpdateFlow::failedVersionCheckKeepsWhatWasLearned_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Whether the log gets the Check_ServerAlive line: an error status brings it, while an answer
    // with a success status that is not usable does not.
    QTest::addColumn<bool>("serverAliveLine");

    QTest::newRow("404") << 404 << QByteArray("gone") << true;
    QTest::newRow("500") << 500 << QByteArray("down") << true;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << false;
    // A well-formed page that names the newer version. If 203 were taken like 200, FVer would
    // change and the checks below would fail.
    QTest::newRow("another success status") << 203 << versionPage(Newer, {}, false) << false;
}

void TestUpdateFlow::failedVersionCheckKeepsWhatWasLearned()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, serverAliveLine);
    LocalWebServer &web = *m_web;
    const QString catalogueUrl = serveCatalogue(Running, true);
    Installation server(web.host());
    // The first tick learns the good page, whose values the second one must leave as they are.
    QVERIFY(server.tick());

    // Replaces the answer for the same path; the catalogue stays up, so it can be fetched again.
    web.serve(u"/inst/rolvan_ver.html"_s, status, body);
    StderrCapture log;
    QVERIFY(server.tick());

    // Nothing new was learned, and the catalogue address of the last good page is used again.
    QCOMPARE(server.flow().versionPage().FVer, Running);
    QCOMPARE(server.flow().versionPage().GameListUrl, catalogueUrl);
    QVERIFY(server.flow().versionPage().UseGoogleDrive);
    // One fetch for each tick: the second uses the remembered address, as its own page gave none.
    QCOMPARE(web.requestLines().count(u"GET /game.json"_s), 2);
    QCOMPARE(log.lines().contains(u"TavroCdkey : Check_ServerAlive : "_s), serverAliveLine);
    QVERIFY(server.started.isEmpty());
}

void TestUpdateFlow::failedCatalogueKeepsFileAndLists()
{
    LocalWebServer &web = *m_web;
    serveCatalogue();
    Installation server(web.host());
    QVERIFY(server.tick());

    // The body is a well-formed empty catalogue. If it were read in spite of the status, the file
    // would be overwritten and empty lists would be sent out.
    web.serve(u"/game.json"_s, 500, R"({"list":[]})");
    // Made after the first tick, so the lists sent out by that one are not counted.
    QSignalSpy lists(&server.flow(), &UpdateFlow::gameListsChanged);
    StderrCapture log;
    QVERIFY(server.tick());

    QCOMPARE(lists.size(), 0);
    QCOMPARE(readFile(server.path(u"game.json"_s)), Catalogue);
    QVERIFY(log.lines().contains(u"TavroCdkey : Check_ServerAlive : "_s));
}

void TestUpdateFlow::alternateHostServesItsOwnPcType()
{
    const LocalWebServer &primary = *m_web;
    LocalWebServer alternate;
    QVERIFY2(alternate.isRunning(), qPrintable(alternate.errorString()));
    // The empty host keeps the constructor from writing settings; the next statement writes both
    // hosts at once.
    Installation server({}, u"fernquill_gm"_s);
    server.setUpdateSettings(
        u"primary_web_host=%1\nalternate_web_host=%2"_s.arg(primary.host(), alternate.host()));

    QVERIFY(server.tick());

    // The alternate server has no routes: the request it records is the whole point. No catalogue
    // follows, since no page has given an address.
    QCOMPARE(alternate.requestLines(),
             QStringList{u"GET /inst/rolvan_ver.html?pctype=fernquill_gm"_s});
    QVERIFY(primary.requests().isEmpty());
}

void TestUpdateFlow::withoutWebHostNothingIsAsked()
{
    Installation server({});
    StderrCapture log;
    // Two ticks for each of the two causes, a missing host and then one with a path in it, to show
    // that a repeated complaint is not logged again.
    QVERIFY(server.tick());
    QVERIFY(server.tick());
    server.setUpdateSettings(u"primary_web_host=maker.example/inst"_s);
    QVERIFY(server.tick());
    QVERIFY(server.tick());

    const QStringList lines = log.lines();
    // Four ticks, two lines: the second cause is logged although the first had been, so the
    // silence holds for the same complaint and not for good.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith(u"TavroCdkey : Timer_UpdateTimer : no web host is set"_s));
    QVERIFY(lines.at(1).startsWith(
        u"TavroCdkey : Timer_UpdateTimer : \"maker.example/inst\" in cdset.ini"_s));
    QCOMPARE(server.flow().timer().interval(), UpdateFlow::TickMs);
    QVERIFY(server.flow().timer().isActive());
}

void TestUpdateFlow::systemRouteStartsTheUpdater()
{
    LocalWebServer &web = *m_web;
    // The page says no to the cloud drive, yet the address still comes from the cloud-drive index.
    serveUpdate(false, u"/files/"_s + Package);
    web.serve(u"/files/"_s + Package, 200, PackageBytes);
    const QString address = web.url(u"/files/"_s + Package).toString();
    Installation server(web.host());
    QSignalSpy notices(&server.flow(), &UpdateFlow::updateNotice);
    StderrCapture log;

    QVERIFY(server.tick());

    // On this route the download and the start of the updater are over when the tick ends, so
    // these checks need no waiting.
    QCOMPARE(readFile(server.path(Package)), PackageBytes);
    // The updater is unpacked from the program's resources into the server's folder, byte for
    // byte, before it is started from there.
    QCOMPARE(readFile(server.path(u"kuvo.exe"_s)), readFile(u":/UPDATE"_s));
    // As the starter recorded it: the program, the name of the program file to replace, the
    // package, and the working folder. The first two file names come without a folder, so the
    // updater depends on the last entry.
    const QStringList updater = {server.path(u"kuvo.exe"_s), u"Server.exe"_s, Package,
                                 server.path({})};
    QCOMPARE(server.started, QList<QStringList>{updater});
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().at(0).toString(), u"Rired Odidod Update"_s);
    QCOMPARE(notices.first().at(1).toString(),
             u"Rired Odidod (ver : 17.5.23.0) 을 업데이트 합니다. 잠시 가다려 주세요..."_s);
    const QStringList lines = log.lines();
    QVERIFY(lines.contains(
        u"TavroCdkey : True, %1, %2, googledrive : False"_s.arg(address, server.path(Package))));
    // The updater's arguments are logged as one line, joined by a space.
    QVERIFY(lines.contains(u"Server.exe "_s + Package));
}

void TestUpdateFlow::systemRouteWithoutIndexEntryStartsNothing()
{
    LocalWebServer &web = *m_web;
    // The index is left without a route here, so the flow learns of a newer version but of no
    // address for it.
    web.serve(u"/inst/rolvan_ver.html"_s, 200, versionPage(Newer, {}, false));
    Installation server(web.host());
    StderrCapture log;

    QVERIFY(server.tick());

    QVERIFY(server.started.isEmpty());
    QVERIFY(!QFile::exists(server.path(Package)));
    // The updater is not unpacked either, so nothing lies ready that could be started without a
    // package.
    QVERIFY(!QFile::exists(server.path(u"kuvo.exe"_s)));
    // The index answered 404: one line straight to the debugger output.
    const QStringList lines = log.lines().filter(u"Get_GoogleDrive_JsonFile : "_s);
    QCOMPARE(lines.size(), 1);
    // filter() finds the text anywhere in a line, so the start is checked too: this line has no
    // "TavroCdkey : " in front.
    QVERIFY(lines.first().startsWith(u"Get_GoogleDrive_JsonFile : "_s));
    // The address that was not found leaves an empty place between the two commas.
    QVERIFY(log.lines().contains(
        u"TavroCdkey : True, , %1, googledrive : False"_s.arg(server.path(Package))));
}

void TestUpdateFlow::cloudRouteStartsTheUpdaterWhenTheDownloadIsComplete()
{
    LocalWebServer &web = *m_web;
    serveUpdate(true, u"/drive/share"_s);
    // The address in the index is a share that leads on to the file, so the download has to follow
    // it.
    web.redirect(u"/drive/share"_s, web.url(u"/drive/file"_s).toString());
    web.serve(u"/drive/file"_s, 200, PackageBytes);
    Installation server(web.host());
    StderrCapture log;

    QVERIFY(server.tick());
    // The tick ends while the download may still be running; the updater is started once it is
    // complete.
    QTRY_COMPARE(server.started.size(), 1);

    QCOMPARE(server.started.first(),
             QStringList({server.path(u"kuvo.exe"_s), u"Server.exe"_s, Package, server.path({})}));
    QCOMPARE(readFile(server.path(Package)), PackageBytes);
    QStringList drive = web.requestLines().filter(u"/drive/"_s);
    // Both addresses are asked with HEAD, and then just the last one with GET.
    QCOMPARE(drive,
             QStringList({u"HEAD /drive/share"_s, u"HEAD /drive/file"_s, u"GET /drive/file"_s}));
    QVERIFY(!log.lines().filter(u"TavroCdkey : DownLoad Start : "_s).isEmpty());
    // Waited for, as the line may come later than the start of the updater.
    QTRY_VERIFY(!log.lines().filter(u"TavroCdkey : DownLoad Stop : "_s).isEmpty());
}

void TestUpdateFlow::cloudRouteFallsBackToFtpAndFails()
{
    LocalWebServer &web = *m_web;
    web.serve(u"/inst/rolvan_ver.html"_s, 200, versionPage(Newer, {}, true));
    // The index answers and can be read, but its single entry has another title. That sends the
    // flow to the address built from the FTP settings.
    web.serve(u"/inst/googledrive/qorv.json"_s, 200, indexListing(u"Other.zip"_s, u"x"_s));
    Installation server(web.host());
    // The web host is repeated because the call replaces the file that the constructor wrote.
    server.setUpdateSettings(u"primary_web_host=%1\nupdate_ftp_host=ftp.maker.example\n"
                             u"update_ftp_user=cafe"_s.arg(web.host()));
    // The password comes from the environment and not from cdset.ini, and has to be there before
    // the tick that builds the address.
    qputenv("ROLVAN_UPDATE_FTP_PASSWORD", "s3cret-pw");
    StderrCapture log;

    QVERIFY(server.tick());
    QTRY_VERIFY(!log.lines().filter(u"DownLoad Stop : "_s).isEmpty());
    // The cloud download takes http and https alone, so the FTP address ends in one error line
    // with the package's path in it.
    QTRY_COMPARE(log.lines()
                     .filter(u"TavroCdkey : download_error : %1: "_s.arg(server.path(Package)))
                     .size(),
                 1);
    QVERIFY(log.lines()
                .filter(u"download_error : "_s)
                .first()
                .endsWith(u"is not an http or https address"_s));
    // The environment belongs to the whole process, so later tests would find the variable too.
    qunsetenv("ROLVAN_UPDATE_FTP_PASSWORD");

    QVERIFY(server.started.isEmpty());
    QVERIFY(!QFile::exists(server.path(Package)));
    const QStringList lines = log.lines();
    // The address in the log keeps the user name and leaves the password out; the last check of
    // this test looks through the whole log for it.
    QVERIFY(lines.contains(
        u"TavroCdkey : True, ftp://cafe@ftp.maker.example/pelmarind/qorv/%1, %2, googledrive : True"_s
            .arg(Package, server.path(Package))));
    QVERIFY(log.lines().filter(u"s3cret-pw"_s).isEmpty());
}

void TestUpdateFlow::oneDownloadAtATime()
{
    LocalWebServer &web = *m_web;
    serveUpdate(true, u"/drive/file"_s);
    // Keeps the first download running while the second tick comes. Were it already complete by
    // then, the second tick would have no download to run into.
    web.delay(u"/drive/file"_s, 1500, 200, PackageBytes);
    Installation server(web.host());
    QSignalSpy notices(&server.flow(), &UpdateFlow::updateNotice);
    StderrCapture log;

    QVERIFY(server.tick());
    // Names the same newer version again; the flow has to see that the package is still on its
    // way.
    QVERIFY(server.tick());
    QTRY_COMPARE(server.started.size(), 1);

    QVERIFY(log.lines().contains(u"TavroCdkey : Timer_UpdateTimer : the download of %1 is "
                                 u"still running"_s.arg(server.path(Package))));
    QCOMPARE(web.requestLines().count(u"GET /drive/file"_s), 1);
    // The notice to the users belongs to the download, so the second tick must not send another.
    QCOMPARE(notices.size(), 1);
}

void TestUpdateFlow::tickThatFailsStillArmsTheTimer()
{
    LocalWebServer &web = *m_web;
    serveCatalogue();
    Installation server(web.host());
    QVERIFY(QDir().mkdir(server.path(u"game.json"_s))); // cannot be written as a file
    StderrCapture log;

    QVERIFY(server.tick());

    // Exactly one line for the failed write. tick() still got its tickFinished, so the failure
    // does not leave the tick open.
    QCOMPARE(log.lines().filter(u"TavroCdkey : ProcessExcept : Cannot write"_s).size(), 1);
    QVERIFY(server.flow().timer().isActive());
    QCOMPARE(server.flow().timer().interval(), UpdateFlow::TickMs);
}

void TestUpdateFlow::pagesBeyondTheirBoundsEndTheTick_data()
{
    // An empty route means an ordinary version page, so that the tick goes on to the address in
    // the catalogue column.
    QTest::addColumn<QString>("route"); // of the version page: "endless", "trickle", "large"
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("reason");
    QTest::newRow("endless version page")
        << u"endless"_s << QString() << u"is larger than 1048576 bytes"_s;
    QTest::newRow("large version page")
        << u"large"_s << QString() << u"is larger than 1048576 bytes"_s;
    // Bytes keep coming, so a limit on silence would not end this; the bound is on the whole
    // answer.
    QTest::newRow("version page a byte at a time")
        << u"trickle"_s << QString() << u"did not answer in full within 15 s"_s;
    // The address comes from a page on the network and must not lead the flow to read a file of
    // this machine.
    QTest::newRow("catalogue in a local file")
        << QString() << u"file:///etc/hostname"_s << u"is not an http or https address"_s;
}

// Whatever a page does, the tick ends, no more than a bounded part of it is read, and the next
// tick is armed.
void TestUpdateFlow::pagesBeyondTheirBoundsEndTheTick()
{
    QFETCH(QString, route);
    QFETCH(QString, catalogue);
    QFETCH(QString, reason);
    LocalWebServer &web = *m_web;
    const QString page = u"/inst/rolvan_ver.html"_s;
    if (route == u"endless")
        web.stream(page, 64 * 1024, 1);
    else if (route == u"trickle")
        web.stream(page, 1, 500);
    else if (route == u"large")
        web.serve(page, 200, QByteArray(2 * 1024 * 1024, ' '));
    else
        web.serve(page, 200, versionPage(Running, catalogue, false));
    Installation server(web.host());
    StderrCapture log;

    // Twice the usual patience: the trickled page ends after 15 s, which is just when the default
    // would give up.
    QVERIFY(server.tick(30000));

    // One line with the reason: the tick stops at the first page that breaks a bound and does not
    // try it again.
    QCOMPARE(log.lines().filter(reason).size(), 1);
    // In the first three rows there is no catalogue address to follow, and in the last it is
    // refused without a request.
    QCOMPARE(web.requestLines(), QStringList{u"GET /inst/rolvan_ver.html?pctype=qorv"_s});
    QVERIFY(!QFile::exists(server.path(u"game.json"_s)));
    QVERIFY(server.flow().timer().isActive());
    QCOMPARE(server.flow().timer().interval(), UpdateFlow::TickMs);
}

void TestUpdateFlow::versionNotHigherIsIgnoredAndSaidOnce_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("older") << u"1.0.3.0"_s;
    // Compared as text, "3" comes after "22" and this would be newer; as numbers 3 is less than
    // 22, so it is older.
    QTest::newRow("older, though later as text") << u"17.5.3.0"_s;
    // 05 and 5 are the same number, so the version equals the running one although the texts
    // differ.
    QTest::newRow("the running one, written otherwise") << u"17.05.22.1"_s;
    // The version becomes part of the package's file name, so a text with folders in it must not
    // pass as a version.
    QTest::newRow("a path") << u"1/../../x"_s;
}

void TestUpdateFlow::versionNotHigherIsIgnoredAndSaidOnce()
{
    QFETCH(QString, version);
    LocalWebServer &web = *m_web;
    web.serve(u"/inst/rolvan_ver.html"_s, 200, versionPage(version, {}, false));
    Installation server(web.host());
    StderrCapture log;

    QVERIFY(server.tick());
    QVERIFY(server.tick());

    // The page is asked for at both ticks, so what is left out at the second is just the log line.
    QCOMPARE(web.requestLines(), QStringList(2, u"GET /inst/rolvan_ver.html?pctype=qorv"_s));
    QCOMPARE(log.lines().filter(u"is not a version higher than"_s),
             QStringList{u"TavroCdkey : Check_Version : %1 is not a version higher than %2; no "
                         "update"_s.arg(version, Running)});
    QVERIFY(server.started.isEmpty());
}

void TestUpdateFlow::withoutSelfUpdateANewerVersionIsOnlyReported()
{
    LocalWebServer &web = *m_web;
    serveUpdate(false, u"/files/"_s + Package);
    // The package could be downloaded, so its absence from the folder shows that the flow did not
    // try.
    web.serve(u"/files/"_s + Package, 200, PackageBytes);
    Installation server(web.host());
    server.flow().setSelfUpdate(false);
    QSignalSpy notices(&server.flow(), &UpdateFlow::updateNotice);
    QSignalSpy newer(&server.flow(), &UpdateFlow::newerVersionAvailable);
    StderrCapture log;

    QVERIFY(server.tick());
    // The version is still the newer one at the second tick, and must be neither logged nor
    // signalled again.
    QVERIFY(server.tick());

    QVERIFY(server.started.isEmpty());
    QVERIFY(!QFile::exists(server.path(Package)));
    QVERIFY(!QFile::exists(server.path(u"kuvo.exe"_s)));
    // updateNotice announces an update that is being made; a version that is just reported goes
    // through newerVersionAvailable instead.
    QCOMPARE(notices.size(), 0);
    QCOMPARE(newer.size(), 1); // once per version
    QCOMPARE(newer.first().first().toString(), u"17.5.23.0"_s);
    QCOMPARE(log.lines().filter(u"is available"_s),
             QStringList{u"TavroCdkey : Check_Version : a newer version 17.5.23.0 is available; "
                         u"the package manager installs it"_s});
}

QTEST_GUILESS_MAIN(TestUpdateFlow)
#include "tst_updateflow.moc"
