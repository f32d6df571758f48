/*
 * Builds the index's address for a PC type, parses the downloaded body and looks up a package's
 * address in it by title.
 */
#include "update/CloudDriveIndex.h"

#include "common/JsonText.h"
#include "common/TextEncoding.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

QUrl cloudDriveIndexUrl(const QUrl &host, const QString &pcType)
{
    QUrl url = host;
    // Replaces any path that the host address already had.
    url.setPath(u"/inst/googledrive/%1.json"_s.arg(pcType));
    return url;
}

QJsonObject parseCloudDriveIndex(const QByteArray &body)
{
    // QJsonDocument reads only UTF-8, so the CP949 text is recoded first.
    return QJsonDocument::fromJson(decodeCp949(body).toUtf8()).object();
}

std::optional<QString> findDownloadUrl(const QJsonObject &index, const QString &fileName)
{
    for (const QJsonValue element : index.value(u"list"_s).toArray()) {
        const QJsonObject file = element.toObject();
        if (memberText(file, u"title"_s) == fileName)
            return memberText(file, u"down_url"_s);
    }
    return std::nullopt;
}
