#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// A real web server on loopback for tests: python3 running webserver.py in a child process,
// answering from routes that the test sets, and logging every request it gets.
class LocalWebServer final
{
public:
    enum class Scheme { Http, Https };
    struct Request
    {
        QString method;
        QString target;                 // path and query as received
        QMap<QString, QString> headers; // names in lower case
    };

    // Starts the server and waits (bounded) until it listens.
    explicit LocalWebServer(Scheme scheme = Scheme::Http);
    // Ends the child: terminate, then kill after a bounded wait.
    ~LocalWebServer();
    Q_DISABLE_COPY_MOVE(LocalWebServer)

    bool isRunning() const;
    QString errorString() const;
    QString host() const; // "127.0.0.1:<port>"
    QUrl url(const QString &pathAndQuery) const;

    // Each call adds or replaces one route; the server sees it from the next request on. Paths
    // are matched percent-decoded and without the query.
    void serve(const QString &path, int status, const QByteArray &body,
               const QMap<QByteArray, QByteArray> &headers = {});
    void serveFile(const QString &path, const QString &filePath); // 200, read at each request
    void serveMethod(const QString &method, const QString &path, int status, const QByteArray &body,
                     const QMap<QByteArray, QByteArray> &headers = {});
    void redirect(const QString &path, const QString &location, int status = 302);
    void delay(const QString &path, int milliseconds, int status, const QByteArray &body);
    // A body without a length: `chunkBytes` every `intervalMs`, without end (ended by the client,
    // or by the server after a minute).
    void stream(const QString &path, int chunkBytes, int intervalMs);
    void remove(const QString &path); // for any method and each method of its own

    // Every request so far, in arrival order; a request is logged before it is answered.
    QList<Request> requests() const;
    // The same as "METHOD target" lines, for comparing a whole exchange at once.
    QStringList requestLines() const;

    // HTTPS only: the test certificate authority that signed the server's certificate, and a way
    // to make this process (and only it) trust it for Qt's TLS from then on. A manager that has
    // already failed on this server keeps failing until its clearConnectionCache().
    QString certificateAuthorityFile() const;
    void trustCertificateAuthority() const;

private:
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }
    bool makeCertificates();
    void setRoute(const QString &key, const QJsonObject &route);
    void writeRoutes() const;

    const Scheme m_scheme;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    QJsonObject m_routes;
};
