#include "StderrCapture.h"
#include "TestFiles.h"
#include "common/StoredText.h"
#include "store/Settings.h"

#include <QStringEncoder>
#include <QtTest>

using namespace Qt::StringLiterals;

// The settings readers: defaults, hexadecimal and malformed values, and changes seen at once.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readers_data();
    void readers();
    void changeAppliesToTheNextRead();
    void storeKeyOutOfRangeIsLogged();
    void largestPackage_data();
    void largestPackage();
    void statusEndpoint_data();
    void statusEndpoint();
};

void TestSettings::readers_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no cdset.ini
    QTest::addColumn<bool>("randomKey");
    QTest::addColumn<bool>("checkUseTimeout");
    QTest::addColumn<int>("timeoutHour");
    QTest::addColumn<int>("storeKey");

    const int key = DefaultStoreKey;
    QTest::newRow("no file: defaults") << QByteArray() << true << false << 12 << key;
    QTest::newRow("other section only")
        << QByteArray("[update]\nrandom_key=0\n") << true << false << 12 << key;
    QTest::newRow("all set") << QByteArray(
        "[setup]\nrandom_key=0\ncheck_use_timeout=1\ntimeout_hour=0\nstore_key=1234\n")
                             << false << true << 0 << 1234;
    QTest::newRow("hexadecimal") << QByteArray(
        "[Setup]\nTIMEOUT_HOUR=0x10\nrandom_key=0x0\nstore_key=0xFFFF\n")
                                 << false << false << 16 << 65535;
    QTest::newRow("words read as defaults") << QByteArray(
        "[setup]\nrandom_key=yes\ncheck_use_timeout=on\ntimeout_hour=twelve\nstore_key=k\n")
                                            << true << false << 12 << key;
    QTest::newRow("any non-zero is true")
        << QByteArray("[setup]\nrandom_key=-1\ncheck_use_timeout=7\n") << true << true << 12 << key;
    QTest::newRow("negative hours")
        << QByteArray("[setup]\ntimeout_hour=-3\n") << true << false << -3 << key;
    QTest::newRow("values in quotes") << QByteArray(
        "[setup]\nrandom_key=\"0\"\ncheck_use_timeout='1'\ntimeout_hour=\"5\"\nstore_key='1234'\n")
                                      << false << true << 5 << 1234;
    QTest::newRow("old Mac line ends")
        << QByteArray("[setup]\rrandom_key=0\rtimeout_hour=5\r") << false << false << 5 << key;
    const QString unicode = u"[setup]\r\nrandom_key=0\r\ntimeout_hour=5\r\n"_s;
    QTest::newRow("Notepad's Unicode, UTF-16 with a byte-order mark")
        << "\xFF\xFE" + QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(unicode))
        << false << false << 5 << key;
}

void TestSettings::readers()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, randomKey);
    QFETCH(bool, checkUseTimeout);
    QFETCH(int, timeoutHour);
    QFETCH(int, storeKey);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"cdset.ini"_s);
    if (!file.isNull())
        writeFile(path, file);
    Settings settings(path);
    QCOMPARE(settings.Get_RandomKey(), randomKey);
    QCOMPARE(settings.Get_CheckUseTimeout(), checkUseTimeout);
    QCOMPARE(settings.Get_TimeoutHour(), timeoutHour);
    QCOMPARE(int(settings.Get_StoreKey()), storeKey);
}

void TestSettings::changeAppliesToTheNextRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cdset.ini"_s);
    Settings settings(path);
    QCOMPARE(settings.Get_TimeoutHour(), 12);
    writeFile(path, "[setup]\ntimeout_hour=5\n");
    QCOMPARE(settings.Get_TimeoutHour(), 5);
    writeFile(path, "[setup]\ntimeout_hour=48\n");
    QCOMPARE(settings.Get_TimeoutHour(), 48);
    QVERIFY(QFile::remove(path));
    QCOMPARE(settings.Get_TimeoutHour(), 12);
}

void TestSettings::storeKeyOutOfRangeIsLogged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cdset.ini"_s);
    for (const char *value : {"70000", "-1"}) {
        writeFile(path, QByteArray("[setup]\nstore_key=") + value + '\n');
        Settings settings(path);
        StderrCapture log;
        QCOMPARE(settings.Get_StoreKey(), DefaultStoreKey);
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(u"TavroCdkey : Get_StoreKey : store_key"_s),
                 qPrintable(lines[0]));
    }
}

void TestSettings::largestPackage_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("mib");
    QTest::addColumn<bool>("logged");
    QTest::newRow("default") << QByteArray("[update]\n") << 256 << false;
    QTest::newRow("set") << QByteArray("[update]\nmax_package_mib=64\n") << 64 << false;
    QTest::newRow("zero") << QByteArray("[update]\nmax_package_mib=0\n") << 256 << true;
    QTest::newRow("negative") << QByteArray("[update]\nmax_package_mib=-5\n") << 256 << true;
}

void TestSettings::largestPackage()
{
    QFETCH(QByteArray, file);
    QFETCH(int, mib);
    QFETCH(bool, logged);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cdset.ini"_s);
    writeFile(path, file);
    Settings settings(path);
    StderrCapture log;
    QCOMPARE(settings.maxPackageMib(), mib);
    QCOMPARE(log.lines().filter(u"max_package_mib"_s).size(), logged ? 1 : 0);
}

void TestSettings::statusEndpoint_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no cdset.ini
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("token");
    const QString loopback = u"127.0.0.1:9142"_s;
    QTest::newRow("no file: loopback, no token") << QByteArray() << loopback << QString();
    QTest::newRow("section without entries") << QByteArray("[status]\n") << loopback << QString();
    QTest::newRow("all set") << QByteArray("[status]\naddress=0.0.0.0:9200\ntoken=s3cret\n")
                             << u"0.0.0.0:9200"_s << u"s3cret"_s;
    QTest::newRow("empty address: off")
        << QByteArray("[status]\naddress=\n") << QString() << QString();
    QTest::newRow("blank address: off")
        << QByteArray("[status]\naddress=  \ntoken=\n") << QString() << QString();
    QTest::newRow("IPv6 in quotes")
        << QByteArray("[status]\naddress=\"[::1]:9142\"\n") << u"[::1]:9142"_s << QString();
}

void TestSettings::statusEndpoint()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, address);
    QFETCH(QString, token);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cdset.ini"_s);
    if (!file.isNull())
        writeFile(path, file);
    Settings settings(path);
    QCOMPARE(settings.statusAddress(), address);
    QCOMPARE(settings.statusToken(), token);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
