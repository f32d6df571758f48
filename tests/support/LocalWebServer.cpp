/*
 * Runs a Python script as a child process and exchanges data with it mainly through files in a
 * temporary folder. The constructor makes certificates if the scheme needs them, starts the child
 * and reads its port from a line of standard output; on failure the port stays 0 and an error text
 * is set. Route setters change one JSON object that is rewritten whole to routes.json, and
 * requests() parses the child's log anew at each call.
 */
#include "LocalWebServer.h"

#include "TestFiles.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

// Bounds each wait separately: with HTTPS, two openssl runs and the wait for the port can add up
// to 30 s.
constexpr int StartTimeoutMs = 10000;
constexpr int StopTimeoutMs = 5000;

// OpenSSL 3 takes an issuer only when it is marked as a CA, and Qt checks the address the client
// asked for against the server certificate's alternative names.
constexpr char OpensslConfig[] = R"([req]
distinguished_name = subject
[subject]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
)";

// Empty when it worked, else why not.
QString runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.start(u"/usr/bin/openssl"_s, arguments);
    // Also false when the program cannot be started, so errorString() covers that case as well as
    // a timeout.
    if (!openssl.waitForFinished(StartTimeoutMs))
        return u"openssl: "_s + openssl.errorString();
    // The prefix keeps the result non-empty even if openssl printed nothing, so callers still see
    // a failure.
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return u"openssl: "_s + QString::fromLocal8Bit(openssl.readAllStandardError());
    return {};
}

QJsonObject response(int status, const QByteArray &body,
                     const QMap<QByteArray, QByteArray> &headers = {})
{
    QJsonObject names;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        names.insert(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()));
    // Base64 because a JSON string holds text, while a body may be any bytes.
    return {{u"status"_s, status},
            {u"headers"_s, names},
            {u"body_base64"_s, QString::fromLatin1(body.toBase64())}};
}

} // namespace

LocalWebServer::LocalWebServer(Scheme scheme)
    : m_scheme(scheme)
{
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder: "_s + m_dir.errorString();
        return;
    }
    QStringList arguments = {u"-B"_s,       QString::fromUtf8(WEBSERVER_SCRIPT),
                             u"--routes"_s, tempPath(u"routes.json"_s),
                             u"--log"_s,    tempPath(u"requests.jsonl"_s)};
    if (scheme == Scheme::Https) {
        // m_error is already set here, and the child was never started, so the destructor has
        // nothing to end.
        if (!makeCertificates())
            return;
        arguments << u"--tls"_s << tempPath(u"server.pem"_s) << tempPath(u"server.key"_s);
    }

    // A file never fills up and stalls the server the way an unread pipe would.
    m_process.setStandardErrorFile(tempPath(u"server.err"_s));
    // Should the test crash, the server goes with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(u"/usr/bin/python3"_s, arguments);
    const QDeadlineTimer deadline(StartTimeoutMs);
    // Output can arrive in pieces, so wait until a whole line is there. The rounds share one
    // deadline; the loop also ends early if the child exits.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    const QByteArray line = m_process.readLine().trimmed();
    // "port 8080" gives 8080. Text that is no number, or one above 65535, converts to 0 and so
    // counts as a failed start.
    if (line.startsWith("port "))
        m_port = line.mid(5).toUShort();
    if (m_port == 0)
        m_error = u"web server did not start: "_s
                  + (m_process.error() == QProcess::FailedToStart
                         ? m_process.errorString()
                         : QString::fromUtf8(readFile(tempPath(u"server.err"_s))));
}

LocalWebServer::~LocalWebServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(StopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(StopTimeoutMs);
    }
}

bool LocalWebServer::isRunning() const
{
    // The port is checked too, since a child that missed the start deadline may still be running
    // without having reported one.
    return m_port != 0 && m_process.state() == QProcess::Running;
}

QString LocalWebServer::errorString() const
{
    return m_error;
}

QString LocalWebServer::host() const
{
    // The numeric address is among the certificate's alternative names, so HTTPS URLs built from
    // it pass the host check.
    return u"127.0.0.1:"_s + QString::number(m_port);
}

QUrl LocalWebServer::url(const QString &pathAndQuery) const
{
    const QString scheme = m_scheme == Scheme::Https ? u"https"_s : u"http"_s;
    return QUrl(scheme + u"://"_s + host() + pathAndQuery);
}

void LocalWebServer::serve(const QString &path, int status, const QByteArray &body,
                           const QMap<QByteArray, QByteArray> &headers)
{
    setRoute(path, response(status, body, headers));
}

void LocalWebServer::serveFile(const QString &path, const QString &filePath)
{
    // Made absolute so that the route does not depend on a working directory.
    setRoute(path, {{u"status"_s, 200}, {u"body_file"_s, QFileInfo(filePath).absoluteFilePath()}});
}

void LocalWebServer::serveMethod(const QString &method, const QString &path, int status,
                                 const QByteArray &body,
                                 const QMap<QByteArray, QByteArray> &headers)
{
    // The method becomes part of the key: "post" and "/a" give "POST /a", which can stand beside a
    // plain "/a" route.
    setRoute(method.toUpper() + u' ' + path, response(status, body, headers));
}

void LocalWebServer::redirect(const QString &path, const QString &location, int status)
{
    setRoute(path, response(status, {}, {{"Location", location.toUtf8()}}));
}

void LocalWebServer::delay(const QString &path, int milliseconds, int status,
                           const QByteArray &body)
{
    QJsonObject route = response(status, body);
    route.insert(u"delay_ms"_s, milliseconds);
    setRoute(path, route);
}

void LocalWebServer::stream(const QString &path, int chunkBytes, int intervalMs)
{
    setRoute(path, {{u"status"_s, 200},
                    {u"stream"_s,
                     QJsonObject{{u"chunk"_s, chunkBytes}, {u"interval_ms"_s, intervalMs}}}});
}

void LocalWebServer::remove(const QString &path)
{
    // A copy of the keys, so that removing entries does not disturb the loop.
    const QStringList keys = m_routes.keys();
    for (const QString &key : keys) {
        // Removing "/a" drops "/a", "GET /a" and "POST /a". The slash test keeps a plain path with
        // a space, such as "/x /a", from being taken for a method and a path.
        if (key == path || (!key.startsWith(u'/') && key.section(u' ', 1) == path))
            m_routes.remove(key);
    }
    writeRoutes();
}

QList<LocalWebServer::Request> LocalWebServer::requests() const
{
    QList<Request> result;
    const QList<QByteArray> lines = readFile(tempPath(u"requests.jsonl"_s)).split('\n');
    for (const QByteArray &line : lines) {
        // The newline that ends the last entry leaves an empty piece after the split.
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        Request request{entry[u"method"_s].toString(), entry[u"target"_s].toString(), {}};
        const QJsonObject headers = entry[u"headers"_s].toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            request.headers.insert(it.key().toLower(), it.value().toString());
        result.append(request);
    }
    return result;
}

QStringList LocalWebServer::requestLines() const
{
    QStringList lines;
    for (const Request &request : requests())
        lines.append(request.method + u' ' + request.target);
    return lines;
}

QString LocalWebServer::certificateAuthorityFile() const
{
    return m_scheme == Scheme::Https ? tempPath(u"ca.pem"_s) : QString();
}

void LocalWebServer::trustCertificateAuthority() const
{
    // This is a copy, so it must be set back as the default to take effect. The certificate is
    // added to the authorities already there.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(certificateAuthorityFile()));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

bool LocalWebServer::makeCertificates()
{
    const QString config = tempPath(u"openssl.cnf"_s);
    writeFile(config, OpensslConfig);
    // Each certificate's extensions are the config section of its name; EC keys are quick to make.
    const auto make = [&](const QString &name, const QString &subject, const QStringList &issuer) {
        // For "server" this uses the [server] section and writes server.key and server.pem. The
        // key is left unencrypted, so loading it needs no passphrase.
        return runOpenssl(QStringList{u"req"_s, u"-x509"_s, u"-config"_s, config, u"-extensions"_s,
                                      name, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                                      u"ec_paramgen_curve:P-256"_s, u"-noenc"_s, u"-days"_s, u"2"_s,
                                      u"-subj"_s, subject, u"-keyout"_s, tempPath(name + u".key"_s),
                                      u"-out"_s, tempPath(name + u".pem"_s)}
                          + issuer);
    };
    // With no issuer given, the authority signs itself. It has to come first, because signing the
    // server certificate reads ca.pem and ca.key.
    m_error = make(u"ca"_s, u"/CN=Test CA"_s, {});
    if (m_error.isEmpty())
        m_error = make(u"server"_s, u"/CN=localhost"_s,
                       {u"-CA"_s, tempPath(u"ca.pem"_s), u"-CAkey"_s, tempPath(u"ca.key"_s)});
    return m_error.isEmpty();
}

void LocalWebServer::setRoute(const QString &key, const QJsonObject &route)
{
    // An existing route under the same key is replaced.
    m_routes.insert(key, route);
    writeRoutes();
}

void LocalWebServer::writeRoutes() const
{
    // Renamed into place, so the server never reads a half-written file.
    QSaveFile file(tempPath(u"routes.json"_s));
    // The old file stays in place until commit() succeeds. A failure aborts the test, since the
    // server would go on answering from outdated routes.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(m_routes).toJson()) < 0
        || !file.commit())
        qFatal("LocalWebServer: cannot write %s", qPrintable(file.fileName()));
}
