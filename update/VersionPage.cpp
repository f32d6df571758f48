#include "update/VersionPage.h"

#include "common/AppVersion.h"
#include "common/JsonText.h"
#include "common/TextEncoding.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// The JSON reader's Boolean view of a value: a number is true when not zero, a string when not
// empty (so "false" reads as true), null and absence are false.
bool jsonBoolean(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
    case QJsonValue::Object:
        return true;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return false;
}

} // namespace

QUrl versionPageUrl(const QUrl &host, const QString &pcType)
{
    QUrl url = host;
    url.setPath(u"/inst/rolvan_ver.html"_s);
    url.setQuery(u"pctype="_s + pcType);
    return url;
}

std::optional<VersionPage> parseVersionPage(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(decodeCp949(body).toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject page = document.object();
    return VersionPage{memberText(page, u"cdkeyver"_s), memberText(page, u"gamelist"_s),
                       jsonBoolean(page.value(u"use_google_drive"_s))};
}

bool isUpdateDue(const QString &offeredVersion, const QString &runningVersion)
{
    const std::optional<VersionNote::Numbers> offered = parseVersion(offeredVersion);
    const std::optional<VersionNote::Numbers> running = parseVersion(runningVersion);
    return offered && running && *offered > *running;
}
