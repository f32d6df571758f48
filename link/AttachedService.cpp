/*
 * Follows a key service in another process by polling. Each requestState looks at the catalogue
 * file, then asks the status endpoint unless an answer is still due; stateReceived turns the
 * answer into stateArrived or stateUnreachable. The pools last seen dry and the catalogue's last
 * stamp are kept between looks, so that only changes are announced. Usage events go straight into
 * the report.
 */
#include "link/AttachedService.h"

#include "common/Errors.h"
#include "ops/StatusEndpoint.h"
#include "store/Settings.h"
#include "update/PcType.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The endpoint as this machine reaches it: an address that takes every interface is reached on
// loopback.
QUrl statusUrl(const StatusAddress &address)
{
    // A wildcard is an address to listen on, not one to connect to. Any, which covers both
    // families, is reached over IPv6; a specific host stays as it is.
    QHostAddress host = address.host;
    if (host == QHostAddress::AnyIPv4)
        host = QHostAddress::LocalHost;
    else if (host == QHostAddress::AnyIPv6 || host == QHostAddress::Any)
        host = QHostAddress::LocalHostIPv6;
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(host.toString());
    url.setPort(address.port);
    url.setPath(u"/status"_s);
    return url;
}

} // namespace

AttachedService::AttachedService(const QString &folder, Settings &settings, QObject *parent)
    : ServiceLink(parent)
    , m_folder(folder)
    , m_settings(settings)
    , m_report(folder, settings.reportDays())
{
    // Nothing but the endpoint on this machine: no proxy of the environment in between.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

AttachedService::~AttachedService()
{
    if (m_pending)
        m_pending->abort();
    m_report.flush();
}

void AttachedService::requestState()
{
    // Comes before the early returns, so new game lists arrive even while the endpoint is off or
    // slow to answer.
    readGameCatalogue();
    if (m_pending)
        return;
    const QString addressText = m_settings.statusAddress();
    if (addressText.isEmpty()) {
        Q_EMIT stateUnreachable(u"the status endpoint is off ([status] address in cdset.ini)"_s);
        return;
    }
    QUrl url;
    try {
        url = statusUrl(StatusAddress::parse(addressText));
    } catch (const Error &error) {
        Q_EMIT stateUnreachable(error.message());
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(RequestTimeoutMs);
    if (const QString token = m_settings.statusToken(); !token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    m_pending = m_network.get(request);
    connect(m_pending, &QNetworkReply::finished, this,
            [this, reply = m_pending.data()] { stateReceived(reply); });
}

void AttachedService::stateReceived(QNetworkReply *reply)
{
    // Cleared before any signal goes out, so that a slot may call requestState again at once. The
    // reply is still emitting finished, hence deleteLater.
    m_pending.clear();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        Q_EMIT stateUnreachable(reply->errorString());
        return;
    }
    const std::optional<ServiceState> state =
        ServiceState::fromJson(QJsonDocument::fromJson(reply->readAll()).object());
    if (!state) {
        Q_EMIT stateUnreachable(u"%1 answers no server status"_s.arg(reply->url().toString()));
        return;
    }
    // A notice for each pool that ran dry since the last look, as the service's own console gets.
    const QSet<QString> dry(state->exhausted.cbegin(), state->exhausted.cend());
    // With A in m_dry and both A and B dry now, only B is announced. A pool that recovers leaves
    // m_dry and is announced again when it next runs dry; a failed look leaves m_dry alone.
    for (const ServiceMetrics::Pool &pool : state->pools) {
        if (dry.contains(pool.name) && !m_dry.contains(pool.name))
            Q_EMIT poolExhausted(pool.name, pool.tally.held, pool.tally.free + pool.tally.held);
    }
    m_dry = dry;
    Q_EMIT stateArrived(*state);
}

void AttachedService::readGameCatalogue()
{
    QFile file(gameCatalogueFile(m_folder));
    const FileStamp stamp = FileStamp::of(file.fileName());
    if (stamp == m_catalogueStamp)
        return;
    m_catalogueStamp = stamp;
    // The :: picks the free function; the bare name would find this method.
    if (stamp.exists && file.open(QIODevice::ReadOnly))
        Q_EMIT gameListsChanged(::readGameCatalogue(file.readAll(), PcType()));
}

void AttachedService::noteUsage(const UsageEvent &event)
{
    m_report.record(event);
}
