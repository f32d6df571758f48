#pragma once

#include "common/FileStamp.h"
#include "link/ServiceLink.h"
#include "ops/ReportLog.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>

class QNetworkReply;
class Settings;

// The key service another process runs, as a console attached to it sees it: its state from its
// status endpoint (GET /status, on this machine, with the token of cdset.ini), the game lists
// from the catalogue it keeps in the folder, and the console's releases into the usage report
// beside the service's lines.
class AttachedService final : public ServiceLink
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AttachedService)

public:
    // How long a request to the status endpoint may take before the service counts as
    // unreachable.
    static constexpr int RequestTimeoutMs = 2000;

    // `folder` holds cdset.ini, game.json and the report; `settings` reads that cdset.ini.
    AttachedService(const QString &folder, Settings &settings, QObject *parent = nullptr);
    ~AttachedService() override;

    bool isAttached() const override { return true; }
    // Also reads the game catalogue again when the file changed. A request still under way is
    // not doubled.
    void requestState() override;
    void noteUsage(const UsageEvent &event) override;
    bool sendTest(const QString & /*message*/) override { return false; }

private:
    void stateReceived(QNetworkReply *reply);
    void readGameCatalogue();

    QString m_folder;
    Settings &m_settings;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_pending;
    QSet<QString> m_dry; // as the service last named them
    FileStamp m_catalogueStamp;
    ReportLog m_report;
};
