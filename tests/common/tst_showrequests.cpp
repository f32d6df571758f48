#include "common/ShowRequests.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Listener and requester in one process, over real local sockets. Each test listens under a name
// of its own process, so that runs beside each other on the machine never meet.
class TestShowRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestShowsTheWindow();
    void onlyTheRequestLineShows_data();
    void onlyTheRequestLineShows();
    void nobodyListening();
    void nameTakenTwice();

private:
    static QString testName(const char *what);
};

QString TestShowRequests::testName(const char *what)
{
    return u"rolvan test %1 %2"_s.arg(QCoreApplication::applicationPid())
        .arg(QLatin1StringView(what));
}

void TestShowRequests::requestShowsTheWindow()
{
    const QString name = testName("request");
    ShowRequests listener;
    QVERIFY(listener.listen(name));
    QSignalSpy shown(&listener, &ShowRequests::showRequested);

    QVERIFY(ShowRequests::send(name));
    QTRY_COMPARE(shown.count(), 1);
    QVERIFY(ShowRequests::send(name));
    QTRY_COMPARE(shown.count(), 2);
}

void TestShowRequests::onlyTheRequestLineShows_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("shown");
    QTest::newRow("the request") << "show\n"_ba << 1;
    QTest::newRow("another word") << "hello\n"_ba << 0;
    QTest::newRow("more on the request's line") << "show please\n"_ba << 0;
    QTest::newRow("request without its line end") << "show"_ba << 0;
    QTest::newRow("nothing at all") << QByteArray() << 0;
    QTest::newRow("binary") << QByteArray("\0\xff\n", 3) << 0;
    QTest::newRow("request after blanks") << QByteArray(64, ' ') + "show\n" << 0;
    QTest::newRow("long line") << QByteArray(64 * 1024, 'x') + '\n' << 0;
}

// Whatever a peer sends, the listener closes the connection once it has decided, or when the peer
// has not sent a line in time: so the peer's end closing marks the moment to count.
void TestShowRequests::onlyTheRequestLineShows()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, shown);

    const QString name = testName(QTest::currentDataTag());
    ShowRequests listener;
    QVERIFY(listener.listen(name));
    QSignalSpy shownSpy(&listener, &ShowRequests::showRequested);

    QLocalSocket peer;
    peer.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    peer.connectToServer(ShowRequests::socketName(name));
    QVERIFY(peer.waitForConnected());
    peer.write(sent);
    QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 30000);
    QCOMPARE(shownSpy.count(), shown);
}

void TestShowRequests::nobodyListening()
{
    // Far longer than the test may run: the answer must come from the refused connection.
    QVERIFY(!ShowRequests::send(testName("nobody"), 1h));
}

void TestShowRequests::nameTakenTwice()
{
    const QString name = testName("taken");
    ShowRequests first;
    QVERIFY(first.listen(name));
    ShowRequests second;
    QVERIFY(!second.listen(name));
    QVERIFY(!second.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(TestShowRequests)
#include "tst_showrequests.moc"
