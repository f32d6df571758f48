#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// The maker's index of the packages on the cloud drive: "/inst/googledrive/<pcType>.json" on the
// web host, an object whose "list" holds {"title": file name, "down_url": address} objects.

QUrl cloudDriveIndexUrl(const QUrl &host, const QString &pcType);

// The index's body as a JSON object: empty when it is not one.
QJsonObject parseCloudDriveIndex(const QByteArray &body);

// The "down_url" of the first file whose "title" is exactly `fileName` (letter case counts);
// none when the index does not list it.
std::optional<QString> findDownloadUrl(const QJsonObject &index, const QString &fileName);
