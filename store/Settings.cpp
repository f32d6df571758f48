/*
 * Answers each question about the settings from the file's current content, with a default for
 * what is missing or faulty. Most getters go through content(), which falls back to the last good
 * read, so they keep working while the file cannot be read; Get_StoreKey() does not and throws
 * instead. The rules of the LAN are parsed together and kept by lanRules() until the content
 * changes. save() and setTimeoutHour() each write in a transaction of their own.
 */
#include "store/Settings.h"

#include "common/Errors.h"
#include "common/Log.h"
#include "common/StoredText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString Setup = u"setup"_s;
const QString Update = u"update"_s;
const QString WebSocket = u"websocket"_s;
const QString Report = u"report"_s;
const QString Status = u"status"_s;
const QString Security = u"security"_s;
const QString Network = u"network"_s;
const QString Log = u"log"_s;

// An entry that is there but faulty is named in the log with what is used instead.
void logFaultyEntry(const QString &path, const QString &section, const QString &name,
                    const QString &fault, const QString &used)
{
    // One arg() call fills all places in a single pass, so a "%1" inside the operator's own text
    // is not taken for a place to fill.
    DebugLog(u"%1 in section \"%2\" of %3 %4; %5"_s.arg(name, section, path, fault, used));
}

} // namespace

Settings::Settings(const QString &path)
    : m_file(path)
{}

const IniDocument &Settings::content()
{
    try {
        return m_file.document();
    } catch (const FileError &) {
        // A failed read leaves the earlier document standing. If none has succeeded yet, the
        // document is empty and the getters give their defaults.
        return m_file.lastRead();
    }
}

bool Settings::Get_RandomKey()
{
    return content().boolValue(Setup, u"random_key"_s, true);
}

bool Settings::Get_CheckUseTimeout()
{
    return content().boolValue(Setup, u"check_use_timeout"_s, false);
}

qint32 Settings::Get_TimeoutHour()
{
    return content().integerValue(Setup, u"timeout_hour"_s, 12);
}

quint16 Settings::Get_StoreKey()
{
    // Read from the file itself, not through content(): a stale or default key would garble every
    // stored text, so FileError has to reach the caller.
    const QString name = u"store_key"_s;
    const qint32 key = m_file.document().integerValue(Setup, name, DefaultStoreKey);
    // Checked before the cast, which would wrap silently: 65536 would become 0, and -1 would
    // become 65535.
    if (key < 0 || key > 0xFFFF) {
        DebugLog(u"Get_StoreKey : %1 in %2 is out of range 0 to 65535, using the default"_s.arg(
            name, m_file.path()));
        return DefaultStoreKey;
    }
    return quint16(key);
}

QString Settings::primaryWebHost()
{
    return updateValue(u"primary_web_host"_s);
}

QString Settings::alternateWebHost()
{
    return updateValue(u"alternate_web_host"_s);
}

QString Settings::updateFtpHost()
{
    return updateValue(u"update_ftp_host"_s);
}

QString Settings::updateFtpUser()
{
    return updateValue(u"update_ftp_user"_s);
}

qint32 Settings::maxPackageMib()
{
    constexpr qint32 Default = 256;
    const QString name = u"max_package_mib"_s;
    // A missing entry gives the default without a word; 0 or a negative number gives it too, but
    // is logged at each call.
    const qint32 mib = content().integerValue(Update, name, Default);
    if (mib > 0)
        return mib;
    DebugLog(u"%1 in section \"update\" of %2 is not a positive number; %3 is used"_s
                 .arg(name, m_file.path())
                 .arg(Default));
    return Default;
}

QStringList Settings::allowedWebSocketOrigins()
{
    QStringList origins;
    const QString value = content().value(WebSocket, u"allowed_origins"_s);
    // Splitting an empty value still gives one empty item, so the check below is what makes a
    // missing entry an empty list. "a, ,b" gives "a" and "b".
    for (const QString &item : value.split(u',')) {
        const QString origin = item.trimmed();
        if (!origin.isEmpty())
            origins.append(origin);
    }
    return origins;
}

qint32 Settings::maxWebSocketConnections()
{
    return lanRules().maxWebSocketConnections;
}

qint32 Settings::maxWebSocketConnectionsPerPc()
{
    return lanRules().maxWebSocketConnectionsPerPc;
}

qint32 Settings::webSocketIdleSeconds()
{
    return lanRules().webSocketIdleSeconds;
}

qint32 Settings::newHoldersPerMinute()
{
    return lanRules().newHoldersPerMinute;
}

qint32 Settings::unconfirmedHoldSeconds()
{
    return lanRules().unconfirmedHoldSeconds;
}

AddressRanges Settings::keyListClients()
{
    return lanRules().keyListClients;
}

AddressRanges Settings::clientNetworks()
{
    return lanRules().clientNetworks;
}

qint32 Settings::pairsPerPc()
{
    return lanRules().pairsPerPc;
}

Settings::UdpReplies Settings::udpReplies()
{
    return lanRules().udpReplies;
}

// Parsing is done once per state of the content, which also keeps a faulty entry from being logged
// at every question.
const Settings::LanRules &Settings::lanRules()
{
    // This has to come before generation() is asked: it is the call that may read the file anew
    // and raise the number.
    const IniDocument &doc = content();
    // Both numbers are needed: the generation tells a file read anew, the revision an edit of the
    // document in memory.
    const std::pair read{m_file.generation(), doc.revision()};
    if (m_lanRulesRead != read) {
        m_lanRules = readLanRules(doc);
        m_lanRulesRead = read;
    }
    return m_lanRules;
}

Settings::LanRules Settings::readLanRules(const IniDocument &doc) const
{
    // Starts with the defaults of LanRules. Each entry below replaces its own field only when it
    // is usable, so one faulty entry does not affect the others.
    LanRules rules;
    const auto ranges = [&](const QString &name, const QString &whenNone) {
        QStringList refused;
        // Good items are kept even when others in the list are refused. The log says "left out"
        // while at least one range remains, and otherwise what an empty list means for this entry.
        AddressRanges parsed = AddressRanges::parse(doc.value(Security, name), &refused);
        for (const QString &item : std::as_const(refused))
            logFaultyEntry(m_file.path(), Security, name,
                           u"holds \"%1\", which is no address or CIDR range"_s.arg(item),
                           parsed.isEmpty() ? whenNone : u"it is left out"_s);
        return parsed;
    };
    rules.keyListClients = ranges(u"key_list_clients"_s, u"the key list is sent to no PC"_s);
    rules.clientNetworks = ranges(u"client_networks"_s, u"requests from any network are taken"_s);

    // A whole number of at least `least` (0 or 1).
    const auto atLeast = [&](qint32 least, const QString &section, const QString &name,
                             qint32 fallback) {
        const QString text = doc.value(section, name);
        // An entry that is missing or blank is no fault and is not logged.
        if (text.trimmed().isEmpty())
            return fallback;
        const std::optional<qint32> number = IniDocument::parseInteger(text.trimmed());
        // With `least` 1, "0" is logged and replaced by the fallback; with `least` 0 it is taken
        // as it is. Text that is no number ends in the fallback either way.
        if (number && *number >= least)
            return *number;
        logFaultyEntry(m_file.path(), section, name,
                       u"is \"%1\", not a %2 whole number"_s.arg(
                           text, least > 0 ? u"positive"_s : u"non-negative"_s),
                       u"%1 is used"_s.arg(fallback));
        return fallback;
    };
    const auto positive = [&](const QString &section, const QString &name, qint32 fallback) {
        return atLeast(1, section, name, fallback);
    };
    // Each field is passed as its own fallback, since it still holds its default at this point.
    rules.pairsPerPc = positive(Security, u"pairs_per_pc"_s, rules.pairsPerPc);
    // Zero is a valid setting for this entry and the next, unlike the counts read by positive().
    rules.newHoldersPerMinute =
        atLeast(0, Security, u"new_holders_per_minute"_s, rules.newHoldersPerMinute);
    rules.unconfirmedHoldSeconds =
        atLeast(0, Security, u"unconfirmed_hold_seconds"_s, rules.unconfirmedHoldSeconds);
    rules.maxWebSocketConnections =
        positive(WebSocket, u"max_connections"_s, rules.maxWebSocketConnections);
    rules.maxWebSocketConnectionsPerPc =
        positive(WebSocket, u"max_per_pc"_s, rules.maxWebSocketConnectionsPerPc);
    rules.webSocketIdleSeconds = positive(WebSocket, u"idle_seconds"_s, rules.webSocketIdleSeconds);

    const QString udpName = u"udp_replies"_s;
    const QString udp = doc.value(Network, udpName).trimmed();
    // Only "direct" changes the field. An empty entry and "group", in any letter case, leave the
    // default without a log line.
    if (udp.compare(u"direct", Qt::CaseInsensitive) == 0)
        rules.udpReplies = UdpReplies::Direct;
    else if (!udp.isEmpty() && udp.compare(u"group", Qt::CaseInsensitive) != 0)
        logFaultyEntry(m_file.path(), Network, udpName,
                       u"is \"%1\", neither group nor direct"_s.arg(udp), u"group is used"_s);
    return rules;
}

qint32 Settings::reportDays()
{
    const qint32 days = content().integerValue(Report, u"report_days"_s, 90);
    // A negative number of days counts as 0.
    return std::max(days, 0);
}

QString Settings::statusAddress()
{
    const QString name = u"address"_s;
    const IniDocument &doc = content();
    // A missing entry and an empty one differ: the first gives the default address, the second an
    // empty text that the caller can tell apart.
    if (!doc.hasEntry(Status, name))
        return u"127.0.0.1:9142"_s;
    return doc.value(Status, name).trimmed();
}

QString Settings::statusToken()
{
    return content().value(Status, u"token"_s).trimmed();
}

QString Settings::updateValue(const QString &name)
{
    return content().value(Update, name).trimmed();
}

// The environment variable outranks the file, and one set to nothing counts as not set. A faulty
// value in it gives info; the file's level is not tried then.
LogLevel Settings::logLevel()
{
    const QString name = u"level"_s;
    const QString environment = qEnvironmentVariable("ROLVAN_LOG_LEVEL");
    const QString value = environment.isEmpty() ? content().value(Log, name) : environment;
    if (value.isEmpty())
        return LogLevel::Info;
    if (const std::optional<LogLevel> level = parseLogLevel(value))
        return *level;
    const QString fault = u"is \"%1\", neither info nor debug"_s.arg(value);
    const QString used = u"info is used"_s;
    // The log names the source the faulty value came from, so that the operator looks in the right
    // place.
    if (environment.isEmpty())
        logFaultyEntry(m_file.path(), Log, name, fault, used);
    else
        DebugLog(u"ROLVAN_LOG_LEVEL %1; %2"_s.arg(fault, used));
    return LogLevel::Info;
}

void Settings::save(bool randomKey, bool checkUseTimeout)
{
    // Both values go into one transaction, so the file never holds one without the other. A
    // LockError or FileError reaches the caller, and the file then keeps its old content.
    m_file.update([&](IniDocument &doc) {
        doc.setValue(Setup, u"random_key"_s, QString::number(int(randomKey)));
        doc.setValue(Setup, u"check_use_timeout"_s, QString::number(int(checkUseTimeout)));
    });
}

void Settings::setTimeoutHour(qint32 hours)
{
    m_file.update(
        [&](IniDocument &doc) { doc.setValue(Setup, u"timeout_hour"_s, QString::number(hours)); });
}
