/*
 * Hands fixed bytes and texts to the functions that read the update pages and build their
 * addresses, and compares the results; no server or network takes part. Most tests are a pair,
 * where the _data function builds the rows and the other one runs once for each of them. The
 * functions tell failure in different ways, and the checks follow that: a version page that cannot
 * be read and a package that is not listed give an empty optional, a refused host gives an invalid
 * address, and an unreadable catalogue gives empty lists.
 */
#include "StderrCapture.h"
#include "common/TextEncoding.h"
#include "update/CloudDriveIndex.h"
#include "update/GameCatalogue.h"
#include "update/UpdateSource.h"
#include "update/VersionPage.h"

#include <QJsonDocument>
#include <QStringEncoder>
#include <QtTest>

using namespace Qt::StringLiterals;

// What the maker's pages say and how it is read: the version page, the game catalogue and the
// cloud-drive index, and the hosts they come from.
class TestUpdatePages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionPage_data();
    void versionPage();
    void versionPageAddress();
    void updateDue_data();
    void updateDue();
    void webHost_data();
    void webHost();
    void hostByPcType();
    void ftpAddress();
    void catalogue_data();
    void catalogue();
    void catalogueLogsTheGamesItTakes();
    void catalogueEncodings_data();
    void catalogueEncodings();
    void indexLookup_data();
    void indexLookup();
};

void TestUpdatePages::versionPage_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("gameList");
    QTest::addColumn<bool>("cloudDrive");

    const QString list = u"http://maker/game.json"_s;
    // The key "x" is unknown to the parser and must not disturb the other three.
    QTest::newRow("all three") << QByteArray(R"({"cdkeyver":"1.0.3.0","gamelist":"http://maker/)"
                                             R"(game.json","use_google_drive":true,"x":1})")
                               << true << u"1.0.3.0"_s << list << true;
    // An object without the keys is still a page. Missing values and an unreadable page have to
    // stay apart, since the flow keeps what it knew just for the latter.
    QTest::newRow("none: empty texts and false")
        << QByteArray("{}") << true << QString() << QString() << false;
    QTest::newRow("drive false") << QByteArray(R"({"use_google_drive":false})") << true << QString()
                                 << QString() << false;
    // The switch goes by the kind of value: a text is true unless it is empty, whatever it says, a
    // number is true unless it is 0, and null is false.
    QTest::newRow("drive as the string \"false\" reads true")
        << QByteArray(R"({"use_google_drive":"false"})") << true << QString() << QString() << true;
    QTest::newRow("drive empty string")
        << QByteArray(R"({"use_google_drive":""})") << true << QString() << QString() << false;
    QTest::newRow("drive 0") << QByteArray(R"({"use_google_drive":0})") << true << QString()
                             << QString() << false;
    QTest::newRow("drive 2") << QByteArray(R"({"use_google_drive":2})") << true << QString()
                             << QString() << true;
    QTest::newRow("drive null") << QByteArray(R"({"use_google_drive":null})") << true << QString()
                                << QString() << false;
    // A number is turned into its text, so the 2 arrives as "2". It is not a usable version yet;
    // that is for isUpdateDue() to decide.
    QTest::newRow("version as a number")
        << QByteArray(R"({"cdkeyver":2})") << true << u"2"_s << QString() << false;
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << false << QString() << QString()
                              << false;
    // Readable JSON, but the page has to be an object, so the version inside the array is not
    // looked for.
    QTest::newRow("a JSON array") << QByteArray(R"(["1.0.3.0"])") << false << QString() << QString()
                                  << false;
    QTest::newRow("empty body") << QByteArray() << false << QString() << QString() << false;
}

void TestUpdatePages::versionPage()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, parsed);
    QFETCH(QString, version);
    QFETCH(QString, gameList);
    QFETCH(bool, cloudDrive);

    const std::optional<VersionPage> page = parseVersionPage(body);
    QCOMPARE(page.has_value(), parsed);
    // The rows that cannot be parsed have no values to compare, and reading an empty optional
    // would be undefined.
    if (!page)
        return;
    QCOMPARE(page->FVer, version);
    QCOMPARE(page->GameListUrl, gameList);
    QCOMPARE(page->UseGoogleDrive, cloudDrive);
}

void TestUpdatePages::versionPageAddress()
{
    // The host is given without a scheme: webHostUrl() adds http and keeps the port, and the pc
    // type goes into the query.
    QCOMPARE(versionPageUrl(webHostUrl(u"maker.example:8080"_s), u"qorv"_s).toString(),
             u"http://maker.example:8080/inst/rolvan_ver.html?pctype=qorv"_s);
}

void TestUpdatePages::updateDue_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("due");

    QTest::newRow("same version") << u"1.0.3.0"_s << u"1.0.3.0"_s << false;
    QTest::newRow("no version named") << QString() << u"1.0.3.0"_s << false;
    QTest::newRow("newer") << u"1.0.4.0"_s << u"1.0.3.0"_s << true;
    // 10 is more than 9, although the text "10" sorts before "9". The row for the opposite
    // direction follows below.
    QTest::newRow("newer by a number, not by its text") << u"1.0.10.0"_s << u"1.0.9.0"_s << true;
    QTest::newRow("older is not installed") << u"1.0.2.0"_s << u"1.0.3.0"_s << false;
    QTest::newRow("older by a number, though later as text")
        << u"1.0.9.0"_s << u"1.0.10.0"_s << false;
    QTest::newRow("a leading zero is the same version") << u"1.0.03.0"_s << u"1.0.3.0"_s << false;
    QTest::newRow("running without a version") << u"1.0.3.0"_s << u"0.0.0.0"_s << true;
    // 4 is more than 3, but a version needs four numbers; a shorter one is refused instead of
    // filled up with zeros.
    QTest::newRow("three numbers") << u"1.0.4"_s << u"1.0.3.0"_s << false;
    QTest::newRow("letters") << u"2.0-rc_1"_s << u"1.0.3.0"_s << false;
    // Begins with a 9 and would win a careless comparison. The text goes into a file name, so the
    // whole of it has to be a version and not just its start.
    QTest::newRow("a folder") << u"9/../../evil"_s << u"1.0.3.0"_s << false;
    QTest::newRow("a space splits the command line") << u"9.0.0.0 x"_s << u"1.0.3.0"_s << false;
}

void TestUpdatePages::updateDue()
{
    QFETCH(QString, page);
    QFETCH(QString, running);
    QFETCH(bool, due);
    QCOMPARE(isUpdateDue(page, running), due);
}

void TestUpdatePages::webHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url"); // empty: refused

    QTest::newRow("name") << u"maker.example"_s << u"http://maker.example"_s;
    QTest::newRow("name and port") << u"maker.example:8080"_s << u"http://maker.example:8080"_s;
    QTest::newRow("address and port") << u"10.0.0.7:81"_s << u"http://10.0.0.7:81"_s;
    // The host comes back in small letters, as QUrl normalises it.
    QTest::newRow("capitals") << u"Maker.Example"_s << u"http://maker.example"_s;
    QTest::newRow("empty") << QString() << QString();
    // From here to the scheme row, parts that are legal in an address are refused in a host
    // setting: the pages' own path and query are added to it later.
    QTest::newRow("with a path") << u"maker.example/x"_s << QString();
    QTest::newRow("with a login") << u"user:pw@maker.example"_s << QString();
    QTest::newRow("with a query") << u"maker.example?a=b"_s << QString();
    QTest::newRow("with a scheme") << u"http://maker.example"_s << QString();
    QTest::newRow("bad port") << u"maker.example:port"_s << QString();
}

void TestUpdatePages::webHost()
{
    QFETCH(QString, host);
    QFETCH(QString, url);
    const QUrl made = webHostUrl(host);
    // An invalid address is compared as an empty text, which is how the rows write a refusal.
    QCOMPARE(made.isValid() ? made.toString() : QString(), url);
}

void TestUpdatePages::hostByPcType()
{
    UpdateSource source;
    source.primaryWebHost = u"primary"_s;
    source.alternateWebHost = u"alternate"_s;
    QCOMPARE(source.webHostFor(u"qorv"_s), u"primary"_s);
    // A pc type without a rule of its own goes to the primary host.
    QCOMPARE(source.webHostFor(u"test"_s), u"primary"_s);
    QCOMPARE(source.webHostFor(u"fernquill_gm"_s), u"alternate"_s);
    // Letter case counts, so the same name in capitals does not reach the alternate host.
    QCOMPARE(source.webHostFor(u"FERNQUILL_GM"_s), u"primary"_s);
}

void TestUpdatePages::ftpAddress()
{
    UpdateSource source;
    // Without an FTP host there is no address at all, not one with an empty host in it.
    QVERIFY(source.ftpPackageUrl(u"qorv"_s, u"Server.1.0.3.0.zip"_s).isEmpty());
    source.ftpHost = u"ftp.maker.example"_s;
    source.ftpUser = u"cafe"_s;
    // The at sign and the colon also separate the parts of a login. The password has to come back
    // whole, so it cannot simply be pasted into the address text.
    source.ftpPassword = u"p@ss:word"_s;
    const QUrl url = source.ftpPackageUrl(u"qorv"_s, u"Server.1.0.3.0.zip"_s);
    // RemovePassword leaves the user name in place, so the password gets a check of its own.
    QCOMPARE(url.toString(QUrl::RemovePassword),
             u"ftp://cafe@ftp.maker.example/pelmarind/qorv/Server.1.0.3.0.zip"_s);
    QCOMPARE(url.password(), u"p@ss:word"_s);
}

void TestUpdatePages::catalogue_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("pcType");
    QTest::addColumn<QStringList>("cdkeyGames");
    QTest::addColumn<QStringList>("accountGames");
    // Runs alongside cdkeyGames: the entry at one place belongs to the game at the same place.
    QTest::addColumn<QStringList>("cdkeyPairs");

    const QString qorv = u"qorv"_s;
    const QStringList none;
    const QStringList services = {u"넷플릭스"_s, u"웨이브"_s, u"티빙"_s, u"왓챠"_s,
                                  u"디즈니플러스"_s};
    // The program file decides the list, whatever its letter case, as "FROZEN THRONE.EXE" and
    // "warcraft iii launcher.exe" show. Four of the six entries are CD key games and get four
    // pairs, Diablo2 once and WarCraft3 three times. Steam and the unknown program fall to the
    // account games.
    QTest::newRow("each program to its list, in catalogue order")
        << QByteArray(R"({"list":[)"
                      R"({"cdkey":"true","name":"Steam","exe":"steam.exe"},)"
                      R"({"cdkey":"true","name":"Diablo","exe":"Diablo II.exe"},)"
                      R"({"cdkey":"true","name":"Other","exe":"other.exe"},)"
                      R"({"cdkey":"true","name":"TFT","exe":"FROZEN THRONE.EXE"},)"
                      R"({"cdkey":"true","name":"War3","exe":"Warcraft III.exe"},)"
                      R"({"cdkey":"true","name":"Launcher","exe":"warcraft iii launcher.exe"}]})")
        << qorv << QStringList{u"Diablo"_s, u"TFT"_s, u"War3"_s, u"Launcher"_s}
        << QStringList{u"Steam"_s, u"Other"_s}
        << QStringList{u"Diablo2"_s, u"WarCraft3"_s, u"WarCraft3"_s, u"WarCraft3"_s};
    // The text has to be "true" in small letters, or the value a real true. "TRUE", the number 1
    // and a missing key are dropped, so of the five entries just E remains.
    QTest::newRow("only cdkey \"true\" or true is shown")
        << QByteArray(R"({"list":[)"
                      R"({"cdkey":"false","name":"A","exe":"steam.exe"},)"
                      R"({"cdkey":"TRUE","name":"B","exe":"steam.exe"},)"
                      R"({"name":"C","exe":"steam.exe"},)"
                      R"({"cdkey":1,"name":"D","exe":"steam.exe"},)"
                      R"({"cdkey":true,"name":"E","exe":"steam.exe"}]})")
        << qorv << none << QStringList{u"E"_s} << none;
    // Incomplete entries are kept: one without a name gives an empty text in the list, one without
    // a program counts as an account game. Equal entries are not merged, and the element that is
    // no object is skipped.
    QTest::newRow("no name, no exe, twice the same")
        << QByteArray(R"({"list":[{"cdkey":"true","exe":"diablo ii.exe"},)"
                      R"({"cdkey":"true","name":"X"},{"cdkey":"true","name":"X"},"stray"]})")
        << qorv << QStringList{QString()} << QStringList{u"X"_s, u"X"_s}
        << QStringList{u"Diablo2"_s};
    QTest::newRow("not JSON") << QByteArray("<html>") << qorv << none << none << none;
    QTest::newRow("no list") << QByteArray(R"({"games":[]})") << qorv << none << none << none;
    // The type "test" gets the five services behind its account games. They have no pairs, since
    // those belong to CD key games.
    QTest::newRow("test type: services follow the games")
        << QByteArray(R"({"list":[{"cdkey":"true","name":"Steam","exe":"steam.exe"}]})")
        << u"test"_s << none << QStringList{u"Steam"_s} + services << none;
    // The services do not depend on the catalogue having an account game.
    QTest::newRow("test type: services without account games")
        << QByteArray(R"({"list":[]})") << u"test"_s << none << services << none;
}

void TestUpdatePages::catalogue()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, pcType);
    QFETCH(QStringList, cdkeyGames);
    QFETCH(QStringList, accountGames);
    QFETCH(QStringList, cdkeyPairs);

    const GameLists lists = readGameCatalogue(json, pcType);
    QCOMPARE(lists.cdkeyGames, cdkeyGames);
    QCOMPARE(lists.accountGames, accountGames);
    QCOMPARE(lists.cdkeyPairs, cdkeyPairs);
}

void TestUpdatePages::catalogueLogsTheGamesItTakes()
{
    StderrCapture log;
    // The first entry is not shown to users, so it must not be logged either. The keys of the
    // second are already in alphabetical order, the order in which QJsonObject keeps them, so the
    // logged object looks like the input.
    readGameCatalogue(R"({"list":[{"cdkey":"false","name":"Hidden","exe":"steam.exe"},)"
                      R"({"cdkey":true,"exe":"Diablo II.exe","name":"Diablo"}]})",
                      u"qorv"_s);
    // Two lines for the one game taken: the whole object in compact form, then its name, cdkey and
    // program.
    QCOMPARE(log.lines(),
             QStringList(
                 {u"TavroCdkey : {\"cdkey\":true,\"exe\":\"Diablo II.exe\",\"name\":\"Diablo\"}"_s,
                  u"TavroCdkey : Diablo, true, Diablo II.exe"_s}));
}

void TestUpdatePages::catalogueEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // The Korean name is what tells the encodings apart: plain ASCII would read the same as UTF-8
    // and in the code page.
    const QString json =
        uR"({"list":[{"cdkey":"true","name":"메이플스토리","exe":"maple.exe"}]})"_s;
    // The flag puts the byte order mark in front of the first text an encoder converts, so each of
    // them is used once.
    QStringEncoder utf16le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QStringEncoder utf16be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    QTest::newRow("UTF-8 with its mark") << "\xEF\xBB\xBF" + json.toUtf8();
    QTest::newRow("UTF-16 LE with its mark") << QByteArray(utf16le(json));
    QTest::newRow("UTF-16 BE with its mark") << QByteArray(utf16be(json));
    // Bytes without a mark are taken as code page 949, not as UTF-8.
    QTest::newRow("no mark: the ANSI code page") << encodeCp949(json);
}

void TestUpdatePages::catalogueEncodings()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(readGameCatalogue(bytes, u"qorv"_s).accountGames, QStringList{u"메이플스토리"_s});
}

void TestUpdatePages::indexLookup_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found"); // null: not listed

    // The same title twice with different addresses, so the result shows which entry was taken.
    const QByteArray twice = R"({"list":[{"title":"Server.1.0.3.0.zip","down_url":"http://a/1"},)"
                             R"({"title":"Server.1.0.3.0.zip","down_url":"http://a/2"}]})";
    QTest::newRow("first of two wins") << twice << u"Server.1.0.3.0.zip"_s << u"http://a/1"_s;
    // The titles are compared exactly; a name that differs just in its first letter is not listed.
    QTest::newRow("letter case counts") << twice << u"server.1.0.3.0.zip"_s << QString();
    // Found, but with nothing in it: the caller gets an optional that holds an empty text, which
    // is not the same as no entry.
    QTest::newRow("an empty address is found")
        << QByteArray(R"({"list":[{"title":"S.zip","down_url":""}]})") << u"S.zip"_s << u""_s;
    QTest::newRow("not listed") << twice << u"Other.zip"_s << QString();
    QTest::newRow("no list") << QByteArray(R"({"files":[]})") << u"S.zip"_s << QString();
    QTest::newRow("not JSON") << QByteArray("<html>") << u"S.zip"_s << QString();
}

void TestUpdatePages::indexLookup()
{
    QFETCH(QByteArray, index);
    QFETCH(QString, name);
    QFETCH(QString, found);

    const std::optional<QString> url = findDownloadUrl(parseCloudDriveIndex(index), name);
    // A null text in the row means no entry and an empty one means an entry without an address, so
    // isNull() is asked here; isEmpty() would mix the two.
    QCOMPARE(url.has_value(), !found.isNull());
    if (url)
        QCOMPARE(*url, found);
}

QTEST_GUILESS_MAIN(TestUpdatePages)
#include "tst_updatepages.moc"
