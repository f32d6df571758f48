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
