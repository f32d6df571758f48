#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// What the maker's version page says; each read page replaces all three, absent keys included.
struct VersionPage
{
    QString FVer;                // "cdkeyver": the current server version, empty for none
    QString GameListUrl;         // "gamelist": the address of the game catalogue
    bool UseGoogleDrive = false; // "use_google_drive": packages come by the cloud-drive route
};

// The page "/inst/rolvan_ver.html" on `host` with the query "pctype=<pcType>".
QUrl versionPageUrl(const QUrl &host, const QString &pcType);

// The page's JSON object, read from the Korean ANSI code page; empty when the body is not one.
std::optional<VersionPage> parseVersionPage(const QByteArray &body);

// True when the page names a version of four numbers that is higher than the running one, so
// that a page can never lead to an older or the same build again. Such a version text is digits
// and dots only: it can never lead a file out of the program's folder or split the updater's
// command line.
bool isUpdateDue(const QString &offeredVersion, const QString &runningVersion);
