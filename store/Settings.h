#pragma once

#include "common/AddressRanges.h"
#include "common/Log.h"
#include "store/IniFile.h"

#include <QStringList>

#include <optional>
#include <utility>

// The settings in cdset.ini: section "setup", section "update" for the self-update, sections
// "security", "network" and "websocket" for what the LAN may ask of the server, section "report"
// section "status" and section "log". Each reader looks at the file at every call, so a saved
// change applies to the next request; a missing file or entry gives the default. While the file
// cannot be read, the readers answer from what was read last (the defaults before a first read),
// so that the service keeps its bounds and its endpoints; all but Get_StoreKey, which throws
// FileError then: List.ini read with another key would be read wrong, and written wrong.
class Settings final
{
public:
    explicit Settings(const QString &path);
    Q_DISABLE_COPY_MOVE(Settings)

    // "random_key": pick CD keys at random rather than in file order. Default true.
    bool Get_RandomKey();
    // "check_use_timeout": expire accounts. Default false.
    bool Get_CheckUseTimeout();
    // "timeout_hour": hours after an account hand-out beyond which the client's holdings go.
    // Default 12.
    qint32 Get_TimeoutHour();
    // "store_key": the scrambler key of List.ini, 0 to 65535. Default DefaultStoreKey; a value
    // outside the range is ignored with a log line. Throws FileError when the file cannot be read.
    quint16 Get_StoreKey();

    // Section "update": where the maker's pages and the update packages come from. None has a
    // default; empty means not configured. A host is a name or an address, optionally with
    // ":port".
    QString primaryWebHost();
    QString alternateWebHost();
    QString updateFtpHost();
    QString updateFtpUser();
    // "max_package_mib": the largest update package downloaded, in MiB. Default 256; a value that
    // is not a positive number is ignored with a log line.
    qint32 maxPackageMib();

    // Section "websocket", "allowed_origins": the web origins (as a browser sends them, e.g.
    // "http://10.0.0.5:8080") whose pages may connect to the WebSocket server, comma-separated,
    // blanks around each ignored. Empty by default: no page in a browser may connect.
    QStringList allowedWebSocketOrigins();

    // Section "websocket", "max_connections": WebSocket connections open at once, from all PCs.
    // Default 1024.
    qint32 maxWebSocketConnections();
    // Section "websocket", "max_per_pc": WebSocket connections open at once from one address.
    // Default 4.
    qint32 maxWebSocketConnectionsPerPc();
    // Section "websocket", "idle_seconds": how long an upgraded connection may stay without a
    // message before it is closed. Default 120: clients say "alive" every 10 s.
    qint32 webSocketIdleSeconds();

    // Section "security", "key_list_clients": the client addresses the whole key list is sent to,
    // addresses or CIDR ranges. Empty by default: nobody.
    AddressRanges keyListClients();
    // Section "security", "client_networks": the CIDR ranges requests are taken from. Empty by
    // default: any.
    AddressRanges clientNetworks();
    // Section "security", "pairs_per_pc": how many pairs of one CD-key game a PC may hold at once.
    // Default 1.
    qint32 pairsPerPc();
    // Section "security", "new_holders_per_minute": how many addresses that held nothing before
    // in this run may be given an entry in a minute. Default 300, a large cafe booting at once; 0
    // bounds nothing.
    qint32 newHoldersPerMinute();
    // Section "security", "unconfirmed_hold_seconds": once clients report alive, how long a holder
    // that never did keeps what it holds after its last query. Default 180; 0 keeps it.
    qint32 unconfirmedHoldSeconds();

    // Section "network", "udp_replies": where a datagram reply goes. "group" (the default): to the
    // multicast group and as a UDP broadcast, for every PC to see; "direct": to the PC it names.
    enum class UdpReplies { Group, Direct };
    UdpReplies udpReplies();

    // Section "report", "report_days": how many local dates (today included) the usage report
    // keeps. Default 90; 0 switches the report off, and so does a negative value.
    qint32 reportDays();

    // Section "status", "address": where the status and metrics endpoint listens, "host:port" with
    // an IP address as host. Default "127.0.0.1:9142"; an entry that is there but empty switches
    // the endpoint off.
    QString statusAddress();
    // Section "status", "token": the bearer token every request to the endpoint must carry. Empty
    // by default: no token asked for.
    QString statusToken();

    // The level the log is written at: the environment variable ROLVAN_LOG_LEVEL when it is set
    // and not empty, else section "log", "level"; "info" or "debug". Default info; another value
    // gives info and a log line naming it.
    LogLevel logLevel();

    // The settings dialog's save, in two steps because the hours are parsed only after the two
    // flags are written. Each throws FileError when the write is refused.
    void save(bool randomKey, bool checkUseTimeout);
    void setTimeoutHour(qint32 hours);

private:
    const IniDocument &content();
    QString updateValue(const QString &name);
    // What the LAN may ask of the server, parsed once per change of the file, so that a request
    // pays no parsing and a faulty entry costs one log line, not one per request.
    struct LanRules
    {
        AddressRanges keyListClients;
        AddressRanges clientNetworks;
        qint32 pairsPerPc = 1;
        qint32 newHoldersPerMinute = 300;
        qint32 unconfirmedHoldSeconds = 180;
        UdpReplies udpReplies = UdpReplies::Group;
        qint32 maxWebSocketConnections = 1024;
        qint32 maxWebSocketConnectionsPerPc = 4;
        qint32 webSocketIdleSeconds = 120;
    };
    const LanRules &lanRules();
    LanRules readLanRules(const IniDocument &doc) const;

    IniFile m_file;
    LanRules m_lanRules;
    std::optional<std::pair<quint64, quint64>> m_lanRulesRead; // file generation, revision
};
