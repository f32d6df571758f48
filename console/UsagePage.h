#pragma once

#include "ops/UsageHistory.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>

#include <functional>

class ConsoleStore;
class QChart;
class QStackedWidget;

// "사용 현황": the entries each pool held over the last 24 hours and the last 30 days, one line a
// pool, with its denials marked on it, told back from the usage report and the counts held now.
// It refreshes while shown, on showing and every RefreshMs. Reading a month of report files may
// take long, and the window shares its thread with the server's request path, so the reading and
// the reckoning run on a worker thread; only the charts are filled on this one.
class UsagePage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UsagePage)

public:
    using Clock = std::function<QDateTime()>;
    enum class Span { Day, Month };

    static constexpr int RefreshMs = 60'000;

    // `applicationFolder` holds List.ini, cdset.ini and the report.
    UsagePage(
        const QString &applicationFolder, ConsoleStore &store, QWidget *parent = nullptr,
        Clock clock = [] { return QDateTime::currentDateTime(); });
    // Waits for a reading under way.
    ~UsagePage() override;

    QChart &chart(Span span);
    // Whether a reading runs on the worker thread now.
    bool isReading() const { return m_reading.isRunning(); }
    // While the report is off the page says so in place of the charts.
    bool showsReportOff() const;

    // Starts a reading, unless the page is hidden or one already runs.
    void refresh();

Q_SIGNALS:
    // The charts show the reading just finished.
    void refreshed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // What one reading yields: the histories of both spans up to the time read.
    struct Usage
    {
        QList<PoolHistory> day;
        QList<PoolHistory> month;
        QDateTime now;
    };
    struct SpanChart
    {
        QChart *chart;
        QString timeFormat;
    };

    SpanChart makeChart(const QString &title, const QString &timeFormat);
    void showUsage();
    static Usage read(const QString &folder, const QHash<QString, int> &heldNow,
                      const QDateTime &now);
    // Fills a chart; a pool keeps the colour it has in `colours`, and a new one's is added.
    void fill(const SpanChart &span, const QList<PoolHistory> &histories, const QDateTime &from,
              const QDateTime &to, QHash<QString, QColor> &colours);

    QString m_folder;
    ConsoleStore &m_store;
    Clock m_clock;
    QStackedWidget *m_pages;
    SpanChart m_day;
    SpanChart m_month;
    QTimer m_refreshTimer;
    QFutureWatcher<Usage> m_reading;
};
