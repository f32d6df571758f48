/*
 * Runs real downloads through TGDriveDownloadThread against a web server inside the test process,
 * and checks the one outcome reported, the requests the server saw and what is left in the folder.
 * A test puts up its routes first and then calls download(), which turns the event loop until
 * finished() arrives or 20 seconds are over. The routes have to stand before that call, since
 * nothing else can be set while it waits. The error text is the sign of failure: it is empty
 * exactly when the file is there.
 */
#include "LocalWebServer.h"
#include "TestFiles.h"
#include "update/TGDriveDownloadThread.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QByteArray PackageBytes = "PK\x03\x04 package bytes";

// How one download ended, as finished() told it.
struct Outcome
{
    QString path;
    QString error;
};

// Runs one download of at most `maxBytes` to its end; the outcomes it reported.
QList<Outcome> download(const QString &source, const QString &dest,
                        qint64 maxBytes = FileDownload::DefaultMaxBytes)
{
    QNetworkAccessManager manager;
    auto *thread = new TGDriveDownloadThread(manager, {source, dest, maxBytes});
    // The spy has to listen before Execute(), or an outcome told early would be lost.
    QSignalSpy finished(thread, &TGDriveDownloadThread::finished);
    thread->Execute();
    // Running out of time is just a warning here. The list then stays empty, and the caller's
    // check for one outcome fails the test.
    if (!finished.wait(20000))
        qWarning("the download did not finish");
    QList<Outcome> outcomes;
    // as_const keeps the loop from detaching the spy's list. Argument 0 of finished() is the path,
    // argument 1 the error.
    for (const QList<QVariant> &arguments : std::as_const(finished))
        outcomes.append({arguments.at(0).toString(), arguments.at(1).toString()});
    return outcomes;
}

} // namespace

// The cloud-drive download: HEAD to learn where the address leads, then GET into the file, and
// one outcome: the file, or why there is none.
class TestDownloads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headRedirectsLeadTheGet();
    void failures_data();
    void failures();
    void completesDespite_data();
    void completesDespite();
    void https_data();
    void https();
    void httpsNeverLeadsToHttp();
};

void TestDownloads::headRedirectsLeadTheGet()
{
    LocalWebServer web;
    QVERIFY2(web.isRunning(), qPrintable(web.errorString()));
    web.redirect(u"/a"_s, web.url(u"/b"_s).toString());
    // A relative target and a permanent status, where the hop before has a whole address and the
    // default status: both kinds have to be followed.
    web.redirect(u"/b"_s, u"/c"_s, 301);
    web.serveMethod(u"HEAD"_s, u"/c"_s, 200, PackageBytes);
    // HEAD and GET part ways at /c: HEAD ends there with 200, GET is sent on to /d. So the GET has
    // to follow redirects of its own as well.
    web.serveMethod(u"GET"_s, u"/c"_s, 302, {}, {{"Location", "/d"}});
    web.serve(u"/d"_s, 200, PackageBytes);
    const QTemporaryDir folder;
    const QString dest = QDir(folder.path()).filePath(u"Server.1.0.3.0.zip"_s);

    const QList<Outcome> outcomes = download(web.url(u"/a"_s).toString(), dest);

    // The GET begins at /c, where the HEAD ended, and does not walk through /a and /b again.
    QCOMPARE(web.requestLines(),
             QStringList({u"HEAD /a"_s, u"HEAD /b"_s, u"HEAD /c"_s, u"GET /c"_s, u"GET /d"_s}));
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes.first().path, dest);
    QCOMPARE(outcomes.first().error, QString());
    QCOMPARE(readFile(dest), PackageBytes);
    // The same two headers are expected on all five requests, the redirected ones included.
    for (const LocalWebServer::Request &request : web.requests()) {
        QCOMPARE(request.headers.value(u"accept"_s), u"*/*"_s);
        QCOMPARE(request.headers.value(u"user-agent"_s),
                 u"Mozilla/5.0 (compatible; MSIE 7.0; Windows NT 5.1)"_s);
    }
}

void TestDownloads::failures_data()
{
    QTest::addColumn<QString>("source"); // a path on the web server, or a whole address
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("errorPart");
    constexpr qint64 Max = FileDownload::DefaultMaxBytes;
    constexpr qint64 MiB = 1024 * 1024;

    QTest::newRow("ftp address") << u"ftp://cafe:pw@ftp.maker.example/pelmarind/qorv/S.zip"_s << Max
                                 << u"is not an http or https address"_s;
    QTest::newRow("file address") << u"file:///etc/hostname"_s << Max
                                  << u"is not an http or https address"_s;
    QTest::newRow("redirect to a file") << u"/to-file"_s << Max << u"is refused"_s;
    QTest::newRow("not found") << u"/missing"_s << Max << u"Not Found"_s;
    // An empty text does not begin with a slash, so failures() hands it over as it is instead of
    // making it an address on the server.
    QTest::newRow("empty address") << QString() << Max << u"is not an http or https"_s;
    QTest::newRow("redirected in a circle") << u"/loop"_s << Max << u"redirects"_s;
    QTest::newRow("nobody listening") << u"http://127.0.0.1:1/S.zip"_s << Max << u"refused"_s;
    // The limit has to act while the body is still coming, because this one has no end to wait
    // for.
    QTest::newRow("endless body") << u"/endless"_s << MiB << u"larger than 1048576 bytes"_s;
    QTest::newRow("larger than allowed") << u"/large"_s << MiB << u"larger than 1048576 bytes"_s;
    // The same 2 MiB body as in the row before; just the allowed size differs. 1 << 50 bytes are 1
    // PiB, more than the test disk is expected to have free, so the message speaks of the disk and
    // not of the limit. The shift needs the 64-bit type, since an int is too narrow for it.
    QTest::newRow("more than the disk holds")
        << u"/large"_s << (qint64(1) << 50) << u"MiB are free on the disk"_s;
}

void TestDownloads::failures()
{
    QFETCH(QString, source);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, errorPart);
    LocalWebServer web;
    QVERIFY2(web.isRunning(), qPrintable(web.errorString()));
    web.redirect(u"/loop"_s, u"/loop"_s);
    web.redirect(u"/to-file"_s, u"file:///etc/hostname"_s);
    web.stream(u"/endless"_s, 64 * 1024, 1);
    web.serve(u"/large"_s, 200, QByteArray(2 * 1024 * 1024, 'x'));
    const QTemporaryDir folder;
    const QString dest = QDir(folder.path()).filePath(u"S.zip"_s);
    // A file already lies at the target, so its absence afterwards shows that a failed download
    // clears the place, even where the address is refused before a request is made.
    writeFile(dest, "an earlier, broken download");

    // The rows are built before the server exists, so they give a path, which becomes a whole
    // address here.
    const QString address = source.startsWith(u'/') ? web.url(source).toString() : source;
    const QList<Outcome> outcomes = download(address, dest, maxBytes);

    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes.first().path, dest);
    const QString error = outcomes.first().error;
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(errorPart, Qt::CaseInsensitive), qPrintable(error));
    QVERIFY(!QFile::exists(dest));
    // Hidden files are listed too, so that a partial file left under another name would show.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestDownloads::completesDespite_data()
{
    QTest::addColumn<int>("headStatus"); // 0: HEAD answered as GET is
    QTest::addColumn<int>("delayMs");

    // A server may refuse HEAD and still serve the file: the 405 must not end the download before
    // the GET.
    QTest::newRow("HEAD refused") << 405 << 0;
    // The connect time-out must not cut short an answer that is merely slow to come.
    QTest::newRow("a slow answer") << 0 << 3500;
}

void TestDownloads::completesDespite()
{
    QFETCH(int, headStatus);
    QFETCH(int, delayMs);
    LocalWebServer web;
    QVERIFY2(web.isRunning(), qPrintable(web.errorString()));
    web.delay(u"/file"_s, delayMs, 200, PackageBytes);
    // With 0 the HEAD is as slow as the GET: twice 3500 ms make 7 s, well within the 20 s that
    // download() waits.
    if (headStatus != 0)
        web.serveMethod(u"HEAD"_s, u"/file"_s, headStatus, {});
    const QTemporaryDir folder;
    const QString dest = QDir(folder.path()).filePath(u"S.zip"_s);

    const QList<Outcome> outcomes = download(web.url(u"/file"_s).toString(), dest);

    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes.first().error, QString());
    QCOMPARE(readFile(dest), PackageBytes);
}

void TestDownloads::https_data()
{
    // Both the set-up and the expected result: the file arrives exactly when the authority is
    // trusted.
    QTest::addColumn<bool>("trusted");

    // Slow to answer as well: the connect time-out also ends once a TLS request is sent.
    QTest::newRow("authority trusted, slow answer") << true;
    QTest::newRow("authority unknown") << false;
}

void TestDownloads::httpsNeverLeadsToHttp()
{
    LocalWebServer plain;
    LocalWebServer web(LocalWebServer::Scheme::Https);
    QVERIFY2(web.isRunning() && plain.isRunning(), qPrintable(web.errorString()));
    // Without this the download would already fail at the certificate and not get as far as the
    // redirect.
    web.trustCertificateAuthority();
    plain.serve(u"/file"_s, 200, PackageBytes);
    web.redirect(u"/share"_s, plain.url(u"/file"_s).toString());
    const QTemporaryDir folder;
    const QString dest = QDir(folder.path()).filePath(u"S.zip"_s);

    const QList<Outcome> outcomes = download(web.url(u"/share"_s).toString(), dest);

    QCOMPARE(outcomes.size(), 1);
    QVERIFY(outcomes.first().error.contains(u"never from https to http"_s));
    // Not even a HEAD may reach the plain server, so the redirect has to be refused before it is
    // followed.
    QVERIFY(plain.requests().isEmpty());
    QVERIFY(!QFile::exists(dest));
}

void TestDownloads::https()
{
    QFETCH(bool, trusted);
    // Each server has an authority of its own, which only this process may come to trust.
    LocalWebServer web(LocalWebServer::Scheme::Https);
    QVERIFY2(web.isRunning(), qPrintable(web.errorString()));
    if (trusted)
        web.trustCertificateAuthority();
    web.redirect(u"/share"_s, u"/file"_s);
    web.serveMethod(u"HEAD"_s, u"/file"_s, 200, {});
    web.delay(u"/file"_s, 3500, 200, PackageBytes);
    const QTemporaryDir folder;
    const QString dest = QDir(folder.path()).filePath(u"S.zip"_s);

    const QList<Outcome> outcomes = download(web.url(u"/share"_s).toString(), dest);

    QCOMPARE(outcomes.size(), 1);
    // One flag decides both checks: trusted means no error and a file, unknown means an error and
    // no file.
    QCOMPARE(outcomes.first().error.isEmpty(), trusted);
    QCOMPARE(QFile::exists(dest), trusted);
    if (trusted)
        QCOMPARE(readFile(dest), PackageBytes);
}

// The guiless main still gives an application object, which the network classes and the spy's
// waiting need, but asks for no display.
QTEST_GUILESS_MAIN(TestDownloads)
#include "tst_downloads.moc"
