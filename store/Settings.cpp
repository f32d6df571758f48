#include "store/Settings.h"

#include "common/Log.h"
#include "common/StoredText.h"

#include <algorithm>

namespace {

const QString Setup = QStringLiteral("setup");
const QString Update = QStringLiteral("update");
const QString WebSocket = QStringLiteral("websocket");
const QString Report = QStringLiteral("report");
const QString Status = QStringLiteral("status");
const QString Security = QStringLiteral("security");
const QString Network = QStringLiteral("network");

// An entry that is there but faulty is named in the log with what is used instead.
void logFaultyEntry(const QString &path, const QString &section, const QString &name,
                    const QString &fault, const QString &used)
{
    DebugLog(
        QStringLiteral("%1 in section \"%2\" of %3 %4; %5").arg(name, section, path, fault, used));
}

} // namespace

Settings::Settings(const QString &path)
    : m_file(path)
{}

bool Settings::Get_RandomKey()
{
    return m_file.document().boolValue(Setup, QStringLiteral("random_key"), true);
}

bool Settings::Get_CheckUseTimeout()
{
    return m_file.document().boolValue(Setup, QStringLiteral("check_use_timeout"), false);
}

qint32 Settings::Get_TimeoutHour()
{
    return m_file.document().integerValue(Setup, QStringLiteral("timeout_hour"), 12);
}

quint16 Settings::Get_StoreKey()
{
    const QString name = QStringLiteral("store_key");
    const qint32 key = m_file.document().integerValue(Setup, name, DefaultStoreKey);
    if (key < 0 || key > 0xFFFF) {
        DebugLog(
            QStringLiteral("Get_StoreKey : %1 in %2 is out of range 0 to 65535, using the default")
                .arg(name, m_file.path()));
        return DefaultStoreKey;
    }
    return quint16(key);
}

QString Settings::primaryWebHost()
{
    return updateValue(QStringLiteral("primary_web_host"));
}

QString Settings::alternateWebHost()
{
    return updateValue(QStringLiteral("alternate_web_host"));
}

QString Settings::updateFtpHost()
{
    return updateValue(QStringLiteral("update_ftp_host"));
}

QString Settings::updateFtpUser()
{
    return updateValue(QStringLiteral("update_ftp_user"));
}

qint32 Settings::maxPackageMib()
{
    constexpr qint32 Default = 256;
    const QString name = QStringLiteral("max_package_mib");
    const qint32 mib = m_file.document().integerValue(Update, name, Default);
    if (mib > 0)
        return mib;
    DebugLog(QStringLiteral("%1 in section \"update\" of %2 is not a positive number; %3 is used")
                 .arg(name, m_file.path())
                 .arg(Default));
    return Default;
}

QStringList Settings::allowedWebSocketOrigins()
{
    QStringList origins;
    const QString value = m_file.document().value(WebSocket, QStringLiteral("allowed_origins"));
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

const Settings::LanRules &Settings::lanRules()
{
    const IniDocument &doc = m_file.document();
    const std::pair read{m_file.generation(), doc.revision()};
    if (m_lanRulesRead != read) {
        m_lanRules = readLanRules(doc);
        m_lanRulesRead = read;
    }
    return m_lanRules;
}

Settings::LanRules Settings::readLanRules(const IniDocument &doc) const
{
    LanRules rules;
    const auto ranges = [&](const QString &name, const QString &whenNone) {
        QStringList refused;
        AddressRanges parsed = AddressRanges::parse(doc.value(Security, name), &refused);
        for (const QString &item : std::as_const(refused))
            logFaultyEntry(
                m_file.path(), Security, name,
                QStringLiteral("holds \"%1\", which is no address or CIDR range").arg(item),
                parsed.isEmpty() ? whenNone : QStringLiteral("it is left out"));
        return parsed;
    };
    rules.keyListClients =
        ranges(QStringLiteral("key_list_clients"), QStringLiteral("the key list is sent to no PC"));
    rules.clientNetworks = ranges(QStringLiteral("client_networks"),
                                  QStringLiteral("requests from any network are taken"));

    const auto positive = [&](const QString &section, const QString &name, qint32 fallback) {
        const QString text = doc.value(section, name);
        if (text.trimmed().isEmpty())
            return fallback;
        const std::optional<qint32> number = IniDocument::parseInteger(text.trimmed());
        if (number && *number > 0)
            return *number;
        logFaultyEntry(m_file.path(), section, name,
                       QStringLiteral("is \"%1\", not a positive whole number").arg(text),
                       QStringLiteral("%1 is used").arg(fallback));
        return fallback;
    };
    rules.pairsPerPc = positive(Security, QStringLiteral("pairs_per_pc"), rules.pairsPerPc);
    rules.maxWebSocketConnections =
        positive(WebSocket, QStringLiteral("max_connections"), rules.maxWebSocketConnections);
    rules.maxWebSocketConnectionsPerPc =
        positive(WebSocket, QStringLiteral("max_per_pc"), rules.maxWebSocketConnectionsPerPc);

    const QString udpName = QStringLiteral("udp_replies");
    const QString udp = doc.value(Network, udpName).trimmed();
    if (udp.compare(u"direct", Qt::CaseInsensitive) == 0)
        rules.udpReplies = UdpReplies::Direct;
    else if (!udp.isEmpty() && udp.compare(u"group", Qt::CaseInsensitive) != 0)
        logFaultyEntry(m_file.path(), Network, udpName,
                       QStringLiteral("is \"%1\", neither group nor direct").arg(udp),
                       QStringLiteral("group is used"));
    return rules;
}

qint32 Settings::reportDays()
{
    const qint32 days = m_file.document().integerValue(Report, QStringLiteral("report_days"), 90);
    return std::max(days, 0);
}

QString Settings::statusAddress()
{
    const QString name = QStringLiteral("address");
    const IniDocument &doc = m_file.document();
    if (!doc.hasEntry(Status, name))
        return QStringLiteral("127.0.0.1:9142");
    return doc.value(Status, name).trimmed();
}

QString Settings::statusToken()
{
    return m_file.document().value(Status, QStringLiteral("token")).trimmed();
}

QString Settings::updateValue(const QString &name)
{
    return m_file.document().value(Update, name).trimmed();
}

void Settings::save(bool randomKey, bool checkUseTimeout)
{
    m_file.update([&](IniDocument &doc) {
        doc.setValue(Setup, QStringLiteral("random_key"), QString::number(int(randomKey)));
        doc.setValue(Setup, QStringLiteral("check_use_timeout"),
                     QString::number(int(checkUseTimeout)));
    });
}

void Settings::setTimeoutHour(qint32 hours)
{
    m_file.update([&](IniDocument &doc) {
        doc.setValue(Setup, QStringLiteral("timeout_hour"), QString::number(hours));
    });
}
