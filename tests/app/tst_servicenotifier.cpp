/*
 * Stands in for systemd: each run binds a datagram socket in a fresh temporary folder, names it in
 * NOTIFY_SOCKET and reads back what ServiceNotifier sends. Qt Test runs init() and cleanup()
 * around every test function and data row, so no message or variable passes from one to the next.
 */
#include "app/ServiceNotifier.h"

#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// What systemd hears from the server, on a notification socket of the test's own.
class TestServiceNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void readyKeepAliveAndStopping_data();
    void readyKeepAliveAndStopping();
    void statusIsOneLine();

private:
    // The next datagram within `timeoutMs`, or empty.
    QByteArray nextMessage(int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_socket = -1;
};

void TestServiceNotifier::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QByteArray path = QFile::encodeName(m_dir->filePath(u"notify"_s));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Strictly less, so that the zeroed array still ends the copied path with a NUL.
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    QVERIFY(m_socket >= 0);
    QVERIFY(::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    qputenv("NOTIFY_SOCKET", path);
}

void TestServiceNotifier::cleanup()
{
    qunsetenv("NOTIFY_SOCKET");
    // Without this the watched row's interval would still be set for the row after it.
    qunsetenv("WATCHDOG_USEC");
    ::close(m_socket);
    m_dir.reset();
}

QByteArray TestServiceNotifier::nextMessage(int timeoutMs)
{
    pollfd readable{m_socket, POLLIN, 0};
    if (::poll(&readable, 1, timeoutMs) != 1)
        return {};
    QByteArray message(4096, Qt::Uninitialized);
    const ssize_t size = ::recv(m_socket, message.data(), size_t(message.size()), 0);
    // recv() answers -1 on failure, which becomes 0 here and so an empty message.
    return message.left(qsizetype(std::max<ssize_t>(size, 0)));
}

void TestServiceNotifier::readyKeepAliveAndStopping_data()
{
    QTest::addColumn<QByteArray>("watchdogUsec"); // WATCHDOG_USEC as systemd sets it, or none
    QTest::newRow("watched every 200 ms") << QByteArray("200000");
    QTest::newRow("not watched") << QByteArray();
}

void TestServiceNotifier::readyKeepAliveAndStopping()
{
    QFETCH(QByteArray, watchdogUsec);
    if (!watchdogUsec.isEmpty())
        qputenv("WATCHDOG_USEC", watchdogUsec);

    ServiceNotifier notifier;
    notifier.ready();
    QCOMPARE(nextMessage(1000), QByteArray("READY=1"));
    // Keep-alives come from the event loop while it turns, only when they are asked for.
    QTest::qWait(350);
    const QByteArray keepAlive = nextMessage(0);
    QCOMPARE(keepAlive, watchdogUsec.isEmpty() ? QByteArray() : QByteArray("WATCHDOG=1"));
    // In 350 ms more than one keep-alive may have queued up; they are drained so that the next
    // message read is the stop.
    while (!nextMessage(0).isEmpty()) {
    }

    notifier.stopping();
    QCOMPARE(nextMessage(1000), QByteArray("STOPPING=1"));
    // Longer than the whole 200 ms interval, so a timer still running would show.
    QTest::qWait(250);
    QCOMPARE(nextMessage(0), QByteArray()); // no keep-alive after the stop
}

void TestServiceNotifier::statusIsOneLine()
{
    ServiceNotifier notifier;
    // The protocol separates assignments by newlines, so an unreplaced one would make "more" an
    // assignment of its own.
    notifier.status(u"Cannot read /x/List.ini: Permission denied\nmore"_s);
    QCOMPARE(nextMessage(1000),
             QByteArray("STATUS=Cannot read /x/List.ini: Permission denied more"));
}

QTEST_GUILESS_MAIN(TestServiceNotifier)
#include "tst_servicenotifier.moc"
