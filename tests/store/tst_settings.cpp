/*
 * Checks what the settings readers make of cdset.ini: the value returned and the lines logged
 * about it. A row gives the file's text with the expected results, and the test writes it to a
 * folder of its own, captures stderr and only then calls the readers, because a faulty entry is
 * reported when it is read. A missing or unusable entry leads to a default, with rules that differ
 * between entries. Several tests read the same entry again to show that a fault is logged once per
 * change of the file.
 */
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
    void clientAddresses_data();
    void clientAddresses();
    void faultyAddressIsLoggedOncePerChange();
    void lanLimits_data();
    void lanLimits();
    void forgeryBounds_data();
    void forgeryBounds();
    void logLevel_data();
    void logLevel();
};

namespace {

// cdset.ini in a folder of its own; a null text leaves the file out.
struct SettingsFile
{
    // A null text and an empty one differ: QByteArray() leaves the file out, while QByteArray("")
    // would write an empty file.
    explicit SettingsFile(const QByteArray &text = {})
    {
        if (!text.isNull())
            write(text);
    }
    void write(const QByteArray &text) const { writeFile(path, text); }

    // The order of these members matters: the path is made from the folder and the settings from
    // the path. They are destroyed in reverse, so the folder goes last. The constructor's body
    // writes the file after the settings object exists, so the readers have to look at the disk
    // when they are called.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cdset.ini"_s);
    Settings settings{path};
};

} // namespace

void TestSettings::readers_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no cdset.ini
    QTest::addColumn<bool>("randomKey");
    QTest::addColumn<bool>("checkUseTimeout");
    QTest::addColumn<int>("timeoutHour");
    QTest::addColumn<int>("storeKey");

    const int key = DefaultStoreKey;
    QTest::newRow("no file: defaults") << QByteArray() << true << false << 12 << key;
    // The entry is there but in the wrong section, so it must not count.
    QTest::newRow("other section only")
        << QByteArray("[update]\nrandom_key=0\n") << true << false << 12 << key;
    QTest::newRow("all set") << QByteArray(
        "[setup]\nrandom_key=0\ncheck_use_timeout=1\ntimeout_hour=0\nstore_key=1234\n")
                             << false << true << 0 << 1234;
    // Section and entry names match in any letter case. 0x10 reads as 16, and 0xFFFF as 65535,
    // which is still accepted as a store key.
    QTest::newRow("hexadecimal") << QByteArray(
        "[Setup]\nTIMEOUT_HOUR=0x10\nrandom_key=0x0\nstore_key=0xFFFF\n")
                                 << false << false << 16 << 65535;
    // A word is no number, so each entry falls back to its own default. Even yes and on do not
    // count as true: check_use_timeout stays false.
    QTest::newRow("words read as defaults") << QByteArray(
        "[setup]\nrandom_key=yes\ncheck_use_timeout=on\ntimeout_hour=twelve\nstore_key=k\n")
                                            << true << false << 12 << key;
    QTest::newRow("any non-zero is true")
        << QByteArray("[setup]\nrandom_key=-1\ncheck_use_timeout=7\n") << true << true << 12 << key;
    // Negative hours are handed on as they are and not replaced by the default of 12, so callers
    // have to expect them.
    QTest::newRow("negative hours")
        << QByteArray("[setup]\ntimeout_hour=-3\n") << true << false << -3 << key;
    // One pair of double or single quotes around a value is taken off before the number is read.
    QTest::newRow("values in quotes") << QByteArray(
        "[setup]\nrandom_key=\"0\"\ncheck_use_timeout='1'\ntimeout_hour=\"5\"\nstore_key='1234'\n")
                                      << false << true << 5 << 1234;
    // A lone carriage return has to end a line; otherwise the whole text would be one line and no
    // entry would be found.
    QTest::newRow("old Mac line ends")
        << QByteArray("[setup]\rrandom_key=0\rtimeout_hour=5\r") << false << false << 5 << key;
    const QString unicode = u"[setup]\r\nrandom_key=0\r\ntimeout_hour=5\r\n"_s;
    // The encoder adds no byte-order mark by default, so its two bytes are put in front here.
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

    SettingsFile cdset(file);
    Settings &settings = cdset.settings;
    QCOMPARE(settings.Get_RandomKey(), randomKey);
    QCOMPARE(settings.Get_CheckUseTimeout(), checkUseTimeout);
    QCOMPARE(settings.Get_TimeoutHour(), timeoutHour);
    // Converted to int so that the comparison has the type of the data column.
    QCOMPARE(int(settings.Get_StoreKey()), storeKey);
}

void TestSettings::changeAppliesToTheNextRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cdset.ini"_s);
    // One settings object lives through all the steps: no file, a new file, a changed one and a
    // deleted one. Each read must give the state of that moment, and the default of 12 must return
    // once the file is gone.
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
    // One value above the range and one below it. Neither may be cut down to fit: the default is
    // used and one line says so.
    for (const char *value : {"70000", "-1"}) {
        writeFile(path, QByteArray("[setup]\nstore_key=") + value + '\n');
        // A new object for each value, so that what the first one has already logged cannot
        // silence the second.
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
    // Zero is refused like a negative size, and does not mean that there is no limit. Both give
    // 256 and a log line, while a missing entry gives 256 silently.
    QTest::newRow("zero") << QByteArray("[update]\nmax_package_mib=0\n") << 256 << true;
    QTest::newRow("negative") << QByteArray("[update]\nmax_package_mib=-5\n") << 256 << true;
}

void TestSettings::largestPackage()
{
    QFETCH(QByteArray, file);
    QFETCH(int, mib);
    QFETCH(bool, logged);
    SettingsFile cdset(file);
    Settings &settings = cdset.settings;
    StderrCapture log;
    QCOMPARE(settings.maxPackageMib(), mib);
    // Only lines that name this entry are counted, so other output does not disturb the result.
    QCOMPARE(log.lines().filter(u"max_package_mib"_s).size(), logged ? 1 : 0);
}

void TestSettings::statusEndpoint_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no cdset.ini
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("token");
    // Used when the entry is missing altogether. An entry that is present but empty means
    // something else: no address at all, which turns the endpoint off.
    const QString loopback = u"127.0.0.1:9142"_s;
    QTest::newRow("no file: loopback, no token") << QByteArray() << loopback << QString();
    QTest::newRow("section without entries") << QByteArray("[status]\n") << loopback << QString();
    QTest::newRow("all set") << QByteArray("[status]\naddress=0.0.0.0:9200\ntoken=s3cret\n")
                             << u"0.0.0.0:9200"_s << u"s3cret"_s;
    QTest::newRow("empty address: off")
        << QByteArray("[status]\naddress=\n") << QString() << QString();
    // Blanks are trimmed first, so a value of blanks only counts as empty.
    QTest::newRow("blank address: off")
        << QByteArray("[status]\naddress=  \ntoken=\n") << QString() << QString();
    // The quotes are taken off, but the brackets stay, as they separate an IPv6 address from its
    // port.
    QTest::newRow("IPv6 in quotes")
        << QByteArray("[status]\naddress=\"[::1]:9142\"\n") << u"[::1]:9142"_s << QString();
}

void TestSettings::statusEndpoint()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, address);
    QFETCH(QString, token);
    SettingsFile cdset(file);
    Settings &settings = cdset.settings;
    QCOMPARE(settings.statusAddress(), address);
    QCOMPARE(settings.statusToken(), token);
}

void TestSettings::clientAddresses_data()
{
    QTest::addColumn<QString>("value"); // of key_list_clients and client_networks alike
    QTest::addColumn<QStringList>("inside");
    QTest::addColumn<QStringList>("outside");
    QTest::addColumn<int>("faultyItems"); // each costs a log line naming the entry

    QTest::newRow("empty: no addresses")
        << QString() << QStringList() << QStringList{u"10.0.0.5"_s} << 0;
    QTest::newRow("one address") << u"10.77.0.5"_s << QStringList{u"10.77.0.5"_s}
                                 << QStringList{u"10.77.0.6"_s, u"10.77.0.50"_s} << 0;
    // A prefix of 29 bits leaves 3 for the host, which makes 8 addresses: .0 to .7 are inside and
    // .8 is the first one outside.
    QTest::newRow("CIDR range") << u"10.77.0.0/29"_s << QStringList{u"10.77.0.0"_s, u"10.77.0.7"_s}
                                << QStringList{u"10.77.0.8"_s, u"10.78.0.1"_s} << 0;
    // Empty items between commas are skipped without a log line.
    QTest::newRow("blanks and empty items")
        << u" 10.77.0.5 ,192.168.0.0/24 ,, "_s << QStringList{u"10.77.0.5"_s, u"192.168.0.200"_s}
        << QStringList{u"10.77.0.6"_s} << 0;
    QTest::newRow("host bits in a range")
        << u"10.77.0.5/24"_s << QStringList{u"10.77.0.200"_s} << QStringList{u"10.77.1.5"_s} << 0;
    QTest::newRow("netmask form") << u"10.77.0.0/255.255.255.0"_s << QStringList{u"10.77.0.9"_s}
                                  << QStringList{u"10.77.1.9"_s} << 0;
    // Three items are faulty: a word, a part above 255 and a prefix longer than 32 bits. Each is
    // dropped by itself, and the good address beside them still counts.
    QTest::newRow("garbage beside a good address")
        << u"counter, 10.77.0.300, 10.77.0.0/33, 10.77.0.5"_s << QStringList{u"10.77.0.5"_s}
        << QStringList{u"10.77.0.1"_s, u"10.77.0.6"_s} << 3;
    // Items are split at commas and not at blanks, so these three words are one faulty item and
    // cost one log line.
    QTest::newRow("only garbage: no addresses")
        << u"the counter PC"_s << QStringList() << QStringList{u"10.77.0.5"_s} << 1;
    // The range takes in every IPv4 address, so only text that is no address at all can be outside
    // it.
    QTest::newRow("text that is no address is in no range")
        << u"0.0.0.0/0"_s << QStringList{u"10.77.0.5"_s} << QStringList{u""_s, u"pc1"_s} << 0;
}

void TestSettings::clientAddresses()
{
    QFETCH(QString, value);
    QFETCH(QStringList, inside);
    QFETCH(QStringList, outside);
    QFETCH(int, faultyItems);
    // Both markers are %1, so a single arg() puts the same value into both entries and the checks
    // below can treat them alike.
    SettingsFile cdset(
        u"[security]\nkey_list_clients=%1\nclient_networks=%1\n"_s.arg(value).toUtf8());
    Settings &settings = cdset.settings;
    StderrCapture log;
    const AddressRanges keyListClients = settings.keyListClients();
    const AddressRanges clientNetworks = settings.clientNetworks();
    // Empty ranges are expected exactly when the row names no address inside.
    QCOMPARE(keyListClients.isEmpty(), inside.isEmpty());
    for (const QString &address : std::as_const(inside)) {
        QVERIFY2(keyListClients.contains(address), qPrintable(address));
        QVERIFY2(clientNetworks.contains(address), qPrintable(address));
    }
    for (const QString &address : std::as_const(outside)) {
        QVERIFY2(!keyListClients.contains(address), qPrintable(address));
        QVERIFY2(!clientNetworks.contains(address), qPrintable(address));
    }
    const QStringList lines = log.lines();
    QCOMPARE(lines.filter(u"key_list_clients in section \"security\""_s).size(), faultyItems);
    QCOMPARE(lines.filter(u"client_networks in section \"security\""_s).size(), faultyItems);
    // The fallback is reported only when faulty items leave no address at all. It differs between
    // the two entries: without addresses the key list goes to nobody, while requests are taken
    // from everywhere. An entry left empty on purpose is not reported.
    if (faultyItems > 0 && inside.isEmpty()) {
        // What the server does instead is said: the safe default.
        QVERIFY(!lines.filter(u"the key list is sent to no PC"_s).isEmpty());
        QVERIFY(!lines.filter(u"requests from any network are taken"_s).isEmpty());
    }
}

void TestSettings::faultyAddressIsLoggedOncePerChange()
{
    SettingsFile cdset("[security]\nclient_networks=10.77.0.0/24, cafe\n");
    Settings &settings = cdset.settings;
    StderrCapture log;
    for (int read = 0; read < 3; ++read)
        QVERIFY(settings.clientNetworks().contains(u"10.77.0.9"_s));
    // Three reads of the same faulty text give one line.
    QCOMPARE(log.lines().filter(u"cafe"_s).size(), 1);
    // The new text has another fault, which must be reported although the entry was reported
    // before, and again only once for two reads.
    cdset.write("[security]\nclient_networks=10.78.0.0/24, shop\n");
    QVERIFY(settings.clientNetworks().contains(u"10.78.0.9"_s));
    QVERIFY(settings.clientNetworks().contains(u"10.78.0.9"_s));
    QCOMPARE(log.lines().filter(u"shop"_s).size(), 1);
}

void TestSettings::lanLimits_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no cdset.ini
    QTest::addColumn<int>("pairsPerPc");
    QTest::addColumn<int>("maxConnections");
    QTest::addColumn<int>("maxPerPc");
    QTest::addColumn<int>("idleSeconds");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QStringList>("logged"); // the entries named in a log line

    QTest::newRow("no file: defaults")
        << QByteArray() << 1 << 1024 << 4 << 120 << false << QStringList();
    QTest::newRow("all set") << QByteArray(
        "[security]\npairs_per_pc=2\n[network]\nudp_replies=direct\n"
        "[websocket]\nmax_connections=64\nmax_per_pc=2\nidle_seconds=300\n")
                             << 2 << 64 << 2 << 300 << true << QStringList();
    // Blanks around a value are dropped, 0x3 reads as 3 and the word direct is known in any letter
    // case.
    QTest::newRow("letter case, blanks and hexadecimal")
        << QByteArray("[Security]\nPAIRS_PER_PC= 0x3 \n[network]\nudp_replies= Direct \n") << 3
        << 1024 << 4 << 120 << true << QStringList();
    QTest::newRow("group named") << QByteArray("[network]\nudp_replies=group\n") << 1 << 1024 << 4
                                 << 120 << false << QStringList();
    // An entry without a value counts as not set, so it gives the default and no log line, unlike
    // a value that cannot be used.
    QTest::newRow("empty entries: defaults, silently")
        << QByteArray("[security]\npairs_per_pc=\n[network]\nudp_replies=\n"
                      "[websocket]\nidle_seconds=\n")
        << 1 << 1024 << 4 << 120 << false << QStringList();
    // These limits must be at least 1. Zero does not mean unlimited or off here, and is logged
    // like a negative number.
    QTest::newRow("zero and negative: defaults")
        << QByteArray("[security]\npairs_per_pc=0\n[websocket]\nmax_connections=-1\nmax_per_pc=0\n"
                      "idle_seconds=0\n")
        << 1 << 1024 << 4 << 120 << false
        << QStringList{u"pairs_per_pc"_s, u"max_connections"_s, u"max_per_pc"_s, u"idle_seconds"_s};
    // 99999999999 does not fit into a 32-bit int, whose largest value is 2147483647, so it must be
    // refused and not wrapped into some other number. 2m is refused as a whole and not read as 2.
    // max_per_pc is not in the text, so its default comes without a log line.
    QTest::newRow("garbage: defaults")
        << QByteArray("[security]\npairs_per_pc=two\n[network]\nudp_replies=broadcast\n"
                      "[websocket]\nmax_connections=99999999999\nidle_seconds=2m\n")
        << 1 << 1024 << 4 << 120 << false
        << QStringList{u"pairs_per_pc"_s, u"udp_replies"_s, u"max_connections"_s,
                       u"idle_seconds"_s};
}

void TestSettings::lanLimits()
{
    QFETCH(QByteArray, file);
    QFETCH(int, pairsPerPc);
    QFETCH(int, maxConnections);
    QFETCH(int, maxPerPc);
    QFETCH(int, idleSeconds);
    QFETCH(bool, direct);
    QFETCH(QStringList, logged);
    SettingsFile cdset(file);
    Settings &settings = cdset.settings;
    StderrCapture log;
    QCOMPARE(settings.pairsPerPc(), pairsPerPc);
    QCOMPARE(settings.maxWebSocketConnections(), maxConnections);
    QCOMPARE(settings.maxWebSocketConnectionsPerPc(), maxPerPc);
    QCOMPARE(settings.webSocketIdleSeconds(), idleSeconds);
    QCOMPARE(settings.udpReplies() == Settings::UdpReplies::Direct, direct);
    // Read again: a faulty entry is logged once per change of the file, not once per read.
    QCOMPARE(settings.webSocketIdleSeconds(), idleSeconds);
    const QStringList lines = log.lines();
    // Counts every captured line, so a message about an entry that is in order would fail the test
    // too.
    QCOMPARE(lines.size(), logged.size());
    for (const QString &name : std::as_const(logged))
        QCOMPARE(lines.filter(name + u" in section"_s).size(), 1);
}

void TestSettings::forgeryBounds_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no cdset.ini
    QTest::addColumn<int>("newHolders");
    QTest::addColumn<int>("holdSeconds");
    QTest::addColumn<QStringList>("logged"); // the entries named in a log line

    QTest::newRow("no file: defaults") << QByteArray() << 300 << 180 << QStringList();
    QTest::newRow("set") << QByteArray("[security]\nnew_holders_per_minute=40\n"
                                       "unconfirmed_hold_seconds=600\n")
                         << 40 << 600 << QStringList();
    // Zero is a valid value for these two entries and is passed on silently, in contrast to the
    // connection limits, where it is a fault.
    QTest::newRow("zero switches each off")
        << QByteArray("[security]\nnew_holders_per_minute=0\nunconfirmed_hold_seconds=0\n") << 0
        << 0 << QStringList();
    // 3m is not read as 3: a number with anything behind it is faulty, so 180 applies.
    QTest::newRow("negative and garbage: defaults")
        << QByteArray("[security]\nnew_holders_per_minute=-5\nunconfirmed_hold_seconds=3m\n") << 300
        << 180 << QStringList{u"new_holders_per_minute"_s, u"unconfirmed_hold_seconds"_s};
}

void TestSettings::forgeryBounds()
{
    QFETCH(QByteArray, file);
    QFETCH(int, newHolders);
    QFETCH(int, holdSeconds);
    QFETCH(QStringList, logged);
    SettingsFile cdset(file);
    StderrCapture log;
    QCOMPARE(cdset.settings.newHoldersPerMinute(), newHolders);
    QCOMPARE(cdset.settings.unconfirmedHoldSeconds(), holdSeconds);
    // A second read of the same entry, which must not log its fault again.
    QCOMPARE(cdset.settings.newHoldersPerMinute(), newHolders);
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), logged.size());
    for (const QString &name : std::as_const(logged)) {
        const QStringList named = lines.filter(name + u" in section"_s);
        QCOMPARE(named.size(), 1);
        // The message has to say non-negative and not positive, because zero is allowed here.
        QVERIFY(named[0].contains(u"non-negative"_s));
    }
}

// The environment variable comes first, then the file, then info. An unset variable and an empty
// one both leave the choice to the file.
void TestSettings::logLevel_data()
{
    QTest::addColumn<QByteArray>("environment"); // null: ROLVAN_LOG_LEVEL unset
    QTest::addColumn<QByteArray>("file");        // null: no cdset.ini
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("line"); // the one log line, if any
    const QByteArray unset;
    const QString none;
    QTest::newRow("nothing set: info") << unset << QByteArray() << false << none;
    QTest::newRow("no entry: info") << unset << QByteArray("[log]\n") << false << none;
    QTest::newRow("file: debug") << unset << QByteArray("[log]\nlevel=debug\n") << true << none;
    QTest::newRow("file: info") << unset << QByteArray("[log]\nlevel=info\n") << false << none;
    QTest::newRow("file: upper case")
        << unset << QByteArray("[log]\nlevel=DEBUG\n") << true << none;
    // The marker stands for the path of cdset.ini, which is known only once the test has made its
    // folder and is filled in there.
    QTest::newRow("file: unknown") << unset << QByteArray("[log]\nlevel=verbose\n") << false
                                   << u"level in section \"log\" of %1 is \"verbose\", neither "
                                      "info nor debug; info is used"_s;
    QTest::newRow("environment: debug") << QByteArray("debug") << QByteArray() << true << none;
    QTest::newRow("environment wins: debug over info")
        << QByteArray("debug") << QByteArray("[log]\nlevel=info\n") << true << none;
    QTest::newRow("environment wins: info over debug")
        << QByteArray("info") << QByteArray("[log]\nlevel=debug\n") << false << none;
    QTest::newRow("environment empty: the file's")
        << QByteArray("") << QByteArray("[log]\nlevel=debug\n") << true << none;
    // A variable with an unknown value still overrides the file: the result is info although the
    // file asks for debug, and the log line names the variable and not the file.
    QTest::newRow("environment unknown: info, whatever the file says")
        << QByteArray("loud") << QByteArray("[log]\nlevel=debug\n") << false
        << u"ROLVAN_LOG_LEVEL is \"loud\", neither info nor debug; info is used"_s;
}

void TestSettings::logLevel()
{
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, file);
    QFETCH(bool, debug);
    QFETCH(QString, line);
    const char *variable = "ROLVAN_LOG_LEVEL";
    // Null and empty are kept apart here: null removes the variable, while empty sets it to an
    // empty value, which has a row of its own.
    environment.isNull() ? qunsetenv(variable) : qputenv(variable, environment);
    // The environment belongs to the whole process. The guard clears the variable even when a
    // failed check leaves the function early, so no later row or test inherits it.
    const auto unset = qScopeGuard([variable] { qunsetenv(variable); });
    SettingsFile cdset(file);
    StderrCapture log;
    QCOMPARE(cdset.settings.logLevel() == LogLevel::Debug, debug);
    // Without an expected line the log must be empty, so a valid level is taken silently whatever
    // its source.
    QCOMPARE(log.lines(),
             line.isEmpty() ? QStringList()
                            : QStringList{u"TavroCdkey : "_s + line.replace(u"%1"_s, cdset.path)});
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
