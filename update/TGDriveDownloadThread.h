#pragma once

#include "update/FileDownload.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// One download of an update package from the cloud drive, beside the server's work: a HEAD
// request learns where the address finally redirects to, a GET of that address fills the
// destination file, and finished() tells the outcome. It deletes itself when its work ends.
// Despite its name it is no thread: it runs on the event loop of the thread that made it.
class TGDriveDownloadThread final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGDriveDownloadThread)

public:
    struct Properties
    {
        QString sourceUrl;
        QString destPath;
        qint64 maxBytes = FileDownload::DefaultMaxBytes; // the largest package taken
    };

    TGDriveDownloadThread(QNetworkAccessManager &manager, Properties properties,
                          QObject *parent = nullptr);

    const Properties &properties() const { return m_properties; }

    // Logs "DownLoad Start : <tick count>", makes the one attempt, reports its outcome, logs
    // "DownLoad Stop : <milliseconds taken>" and deletes itself.
    void Execute();

Q_SIGNALS:
    // The download ended: `path` holds the package when `error` is empty; otherwise `error` says
    // why not and there is no file at `path`.
    void finished(const QString &path, const QString &error);

private:
    void head(const QUrl &address, int redirectsLeft);
    void get();
    void report(const QString &error);

    QNetworkAccessManager &m_manager;
    Properties m_properties;
    QUrl m_redirectUrl; // where the HEAD requests were last sent on to
    quint32 m_startTick = 0;
};
