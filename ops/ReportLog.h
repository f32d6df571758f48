#pragma once

#include "store/UsageEvent.h"

#include <QDate>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>

// The usage report: events appended as JSON lines to report/YYYY-MM-DD.jsonl in the folder of
// List.ini, one file per local date of the event. Recording only gathers the event in memory, so
// the request path never waits for a disk; within a second the gathered batch goes to a writer
// thread of its own, which turns it into lines and appends them, batches in order. Files older
// than the kept days are removed at construction and on the first write of a new day. Keeping 0
// days switches the log off: nothing is written and nothing removed.
class ReportLog final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    ReportLog(
        const QString &folder, int reportDays, QObject *parent = nullptr,
        Clock clock = [] { return QDateTime::currentDateTime(); });
    ~ReportLog() override;
    Q_DISABLE_COPY_MOVE(ReportLog)

    // Gathers the event for the next write. Cheap: no file work and no log line.
    void record(const UsageEvent &event);
    // Why the last write failed ("cannot create /x/report: Operation not permitted"); empty while
    // writes succeed. A failure is logged when it begins and, with the events it cost, when it
    // ends.
    QString problem() const;
    // Writes what has gathered now and waits until every batch is written (at exit, and for
    // tests). A failed write costs one log line and the batch, never more.
    void flush();

private:
    // What the writer thread alone touches.
    struct Files
    {
        QString folder;
        const int days; // 0: the log is off
        QDate lastCleanup;
        mutable QMutex mutex; // guards problem, which the service's thread reads
        QString problem;
        qsizetype dropped = 0; // events lost since the problem began

        void write(const QList<UsageEvent> &batch, QDate today);
        void noteOutcome(const QString &failure, qsizetype events);
        void removeExpired(QDate today);
    };

    QDate today() const;
    void handOver();

    Clock m_clock;
    QList<UsageEvent> m_batch;
    QTimer m_flushTimer;
    Files m_files;
    QThreadPool m_writer; // one thread, so batches are written in order
};

// The events of the last `days` local dates up to the date of `now` (including it), oldest first.
// Lines that are no event (a line torn by a crash, anything foreign) are skipped; a day's file that
// is missing has none. Throws FileError naming a file that is there but cannot be read.
QList<UsageEvent> readReport(const QString &folder, int days, const QDateTime &now);
