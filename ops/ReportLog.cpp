#include "ops/ReportLog.h"

#include "common/Errors.h"
#include "common/FileModes.h"
#include "common/FileSync.h"
#include "common/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int FlushDelayMs = 1000;
const QString DateFormat = u"yyyy-MM-dd"_s;
const QString FileSuffix = u".jsonl"_s;

QString reportFolderOf(const QString &folder)
{
    return QDir(folder).filePath(u"report"_s);
}

QString dayFilePath(const QString &reportFolder, QDate date)
{
    return QDir(reportFolder).filePath(date.toString(DateFormat) + FileSuffix);
}

QDate localDate(const QDateTime &time)
{
    return time.toLocalTime().date();
}

// The oldest local date kept when `days` dates up to and including `today` are kept.
QDate firstKeptDate(QDate today, int days)
{
    return today.addDays(1 - days);
}

// Appends the lines in one write. A file whose last line was torn by a crash gets its line end
// first, so that the torn line does not swallow the first new one.
bool appendLines(const QString &path, QByteArray lines, QString &error)
{
    QFile file(path);
    const bool created = !file.exists();
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        error = file.errorString();
        return false;
    }
    // The operators' report command reads and prunes it too, whatever the umask.
    if (created && !file.setPermissions(SharedFileMode)) {
        error = file.errorString();
        return false;
    }
    if (const qint64 size = file.size(); size > 0) {
        char last = '\n';
        if (!file.seek(size - 1) || !file.getChar(&last)) {
            error = file.errorString();
            return false;
        }
        if (last != '\n')
            lines.prepend('\n');
    }
    if (file.write(lines) != lines.size() || !file.flush()) {
        error = file.errorString();
        return false;
    }
    // A new day's file is an entry of the folder: once, so that a power cut does not lose it.
    if (created && !syncFolderToDisk(QFileInfo(path).absolutePath())) {
        error = qt_error_string(errno);
        return false;
    }
    return true;
}

} // namespace

ReportLog::ReportLog(const QString &folder, int reportDays, QObject *parent, Clock clock)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_files{reportFolderOf(folder), std::max(reportDays, 0), {}, {}, {}, 0}
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushDelayMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ReportLog::handOver);
    m_writer.setMaxThreadCount(1);
    if (m_files.days > 0)
        m_files.removeExpired(today());
}

ReportLog::~ReportLog()
{
    flush();
}

void ReportLog::record(const UsageEvent &event)
{
    if (m_files.days == 0)
        return;
    m_batch.append(event);
    // Armed only while something waits, so that an idle server is never woken.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void ReportLog::flush()
{
    handOver();
    m_writer.waitForDone();
}

void ReportLog::handOver()
{
    m_flushTimer.stop();
    if (m_batch.isEmpty())
        return;
    m_writer.start([this, batch = std::exchange(m_batch, {}), today = today()] {
        m_files.write(batch, today);
    });
}

QDate ReportLog::today() const
{
    return localDate(m_clock());
}

void ReportLog::Files::write(const QList<UsageEvent> &batch, QDate today)
{
    // Checked here because an idle log has no timer to notice midnight.
    if (today != lastCleanup)
        removeExpired(today);

    QMap<QDate, QByteArray> linesByDate;
    for (const UsageEvent &event : batch)
        linesByDate[localDate(event.time)] +=
            QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact) + '\n';

    if (!makeSharedFolder(folder)) {
        noteOutcome(u"cannot create %1: %2"_s.arg(folder, qt_error_string(errno)), batch.size());
        return;
    }
    QString error;
    for (auto it = linesByDate.cbegin(); it != linesByDate.cend(); ++it) {
        const QString path = dayFilePath(folder, it.key());
        if (!appendLines(path, it.value(), error)) {
            noteOutcome(u"cannot write %1: %2"_s.arg(path, error), batch.size());
            return;
        }
    }
    noteOutcome({}, 0);
}

void ReportLog::Files::noteOutcome(const QString &failure, qsizetype events)
{
    const QMutexLocker locker(&mutex);
    if (!failure.isEmpty() && problem.isEmpty())
        DebugLog(u"ReportLog : %1; events are dropped until it can"_s.arg(failure));
    else if (failure.isEmpty() && !problem.isEmpty())
        DebugLog(
            u"ReportLog : %1 is written again; %2 events were dropped"_s.arg(folder).arg(dropped));
    dropped = failure.isEmpty() ? 0 : dropped + events;
    problem = failure;
}

QString ReportLog::problem() const
{
    const QMutexLocker locker(&m_files.mutex);
    return m_files.problem;
}

void ReportLog::Files::removeExpired(QDate today)
{
    lastCleanup = today;
    const QDate firstKept = firstKeptDate(today, days);
    QDir reportFolder(folder);
    const QStringList names = reportFolder.entryList({QLatin1Char('*') + FileSuffix}, QDir::Files);
    for (const QString &name : names) {
        // Only files this log writes; anything else the operator put there stays.
        const QDate date = QDate::fromString(name.chopped(FileSuffix.size()), DateFormat);
        if (date.isValid() && date < firstKept && !reportFolder.remove(name))
            DebugLog(u"ReportLog : cannot remove %1"_s.arg(reportFolder.filePath(name)));
    }
}

QList<UsageEvent> readReport(const QString &folder, int days, const QDateTime &now)
{
    QList<UsageEvent> events;
    const QString reportFolder = reportFolderOf(folder);
    const QDate today = localDate(now);
    for (QDate date = firstKeptDate(today, days); date <= today; date = date.addDays(1)) {
        QFile file(dayFilePath(reportFolder, date));
        if (!file.open(QIODevice::ReadOnly)) {
            // A day without events has no file; one that cannot be read would pass for it.
            struct stat info = {};
            if (::stat(QFile::encodeName(file.fileName()).constData(), &info) != 0
                && errno == ENOENT)
                continue;
            throw FileError(u"Cannot read %1: %2"_s.arg(file.fileName(), file.errorString()));
        }
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (!document.isObject())
                continue;
            if (std::optional<UsageEvent> event = UsageEvent::fromJson(document.object()))
                events.append(std::move(*event));
        }
    }
    return events;
}
