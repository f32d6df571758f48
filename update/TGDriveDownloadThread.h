#pragma once

#include "update/FileDownload.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// Receives a download's status text.
using TOnDownLoadStatus = std::function<void(const QString &Status_)>;

// One download of an update package from the cloud drive, beside the server's work: a HEAD
// request learns where the address finally redirects to, a GET of that address fills the
// destination file, and the outcome goes to the status callback as a status text:
//   {"command":"download_complete","file":<DestPath>,"org_name":<Original_Name>,"excute":<bool>}
//   {"command":"download_error","file":<DestPath>,"org_name":<Original_Name>,"error":<message>}
// It runs on the event loop of its thread rather than on a thread of its own, so the status
// callback runs there too. It deletes itself when its work ends.
class TGDriveDownloadThread final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGDriveDownloadThread)

public:
    struct Properties
    {
        QString SourceUrl;
        QString DestPath;
        QString Original_Name;
        bool Excute_Installer = false;
        TOnDownLoadStatus OnDownLoadStatus;
        qint64 MaxBytes = FileDownload::DefaultMaxBytes; // the largest package taken
    };

    TGDriveDownloadThread(QNetworkAccessManager &manager, Properties properties,
                          QObject *parent = nullptr);

    const Properties &properties() const { return m_properties; }

    // Logs "DownLoad Start : <tick count>", makes the one attempt, reports its outcome, logs
    // "DownLoad Stop : <milliseconds taken>" and deletes itself.
    void Execute();

Q_SIGNALS:
    void finished();

private:
    static QString completeStatus(const Properties &properties);
    static QString errorStatus(const Properties &properties, const QString &error);

    void DownloadFile_HttpGet();
    void head(const QUrl &address, int redirectsLeft);
    void get();
    void report(const QString &status);

    QNetworkAccessManager &m_manager;
    Properties m_properties;
    QUrl m_redirectUrl;      // FRedirect_Url_: where the HEAD requests were last sent on to
    quint32 m_startTick = 0; // FTc_
};
