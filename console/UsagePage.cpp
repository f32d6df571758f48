#include "console/UsagePage.h"

#include "common/Errors.h"
#include "common/Log.h"
#include "console/GameTabs.h"
#include "link/ConsoleStore.h"
#include "ops/ReportLog.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtConcurrent>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int DaySeconds = 24 * 60 * 60;
constexpr int MonthDays = 30;
// The local dates a month back from now touches, today's included.
constexpr int MonthDates = MonthDays + 1;
constexpr qreal DenialMarkerSize = 9;
constexpr int HeldTicks = 5;

QDateTime dayStart(const QDateTime &now)
{
    return now.addSecs(-DaySeconds);
}

QDateTime monthStart(const QDateTime &now)
{
    return now.addDays(-MonthDays);
}

qreal xOf(const QDateTime &time)
{
    return qreal(time.toMSecsSinceEpoch());
}

// Steps drawn as steps: each count runs flat up to the next point's time, where the line rises
// or falls.
QList<QPointF> stepPoints(const QList<HeldPoint> &held)
{
    QList<QPointF> points;
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (i > 0 && held.at(i - 1).held != held.at(i).held)
            points.append({xOf(held.at(i).time), qreal(held.at(i - 1).held)});
        points.append({xOf(held.at(i).time), qreal(held.at(i).held)});
    }
    return points;
}

// Where the chart's time axis starts: a little before the first change or denial, so that a report
// begun today is not squeezed to the right edge of a month; the whole window when nothing changed.
QDateTime axisStart(const QList<PoolHistory> &histories, const QDateTime &from, const QDateTime &to)
{
    QDateTime first = to;
    for (const PoolHistory &history : histories) {
        // The first point is the window's start, not a change.
        if (history.held.size() > 2)
            first = std::min(first, history.held.at(1).time);
        if (!history.denials.isEmpty())
            first = std::min(first, history.denials.constFirst().time);
    }
    if (first == to)
        return from;
    const qint64 margin = std::max<qint64>(60 * 60, first.secsTo(to) / 10);
    return std::max(from, first.addSecs(-margin));
}

QList<QPointF> markerPoints(const QList<HeldPoint> &denials)
{
    QList<QPointF> points;
    for (const HeldPoint &denial : denials)
        points.append({xOf(denial.time), qreal(denial.held)});
    return points;
}

} // namespace

UsagePage::UsagePage(const QString &applicationFolder, ConsoleStore &store, QWidget *parent,
                     Clock clock)
    : QWidget(parent)
    , m_folder(applicationFolder)
    , m_store(store)
    , m_clock(std::move(clock))
    , m_pages(new QStackedWidget(this))
{
    setWindowTitle(tr("Usage"));
    auto *off = new QLabel(tr("The usage report is off: report_days in the [report] section of "
                              "cdset.ini is 0. Set it to the number of days to keep."),
                           m_pages);
    off->setObjectName(u"Label_ReportOff"_s);
    off->setAlignment(Qt::AlignCenter);
    off->setWordWrap(true);
    m_pages->addWidget(off);

    auto *charts = new QWidget(m_pages);
    auto *chartsLayout = new QVBoxLayout(charts);
    chartsLayout->setContentsMargins({});
    m_day = makeChart(tr("Held in the last 24 hours"), u"HH:mm"_s);
    m_month = makeChart(tr("Held in the last 30 days"), u"MM-dd"_s);
    for (QChart *chart : {m_day.chart, m_month.chart}) {
        auto *view = new QChartView(chart, charts);
        view->setRenderHint(QPainter::Antialiasing);
        chartsLayout->addWidget(view);
    }
    m_pages->addWidget(charts);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
    layout->addWidget(m_pages);

    m_refreshTimer.setInterval(RefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &UsagePage::refresh);
    connect(&m_reading, &QFutureWatcher<Usage>::finished, this, &UsagePage::showUsage);
}

UsagePage::~UsagePage()
{
    m_reading.waitForFinished();
}

UsagePage::SpanChart UsagePage::makeChart(const QString &title, const QString &timeFormat)
{
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignRight);
    return {chart, timeFormat};
}

QChart &UsagePage::chart(Span span)
{
    return *(span == Span::Day ? m_day : m_month).chart;
}

bool UsagePage::showsReportOff() const
{
    return m_pages->currentIndex() == 0;
}

void UsagePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
    m_refreshTimer.start();
}

void UsagePage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refreshTimer.stop();
}

void UsagePage::refresh()
{
    if (!isVisible() || isReading())
        return;
    const bool reportOff = m_store.settings().reportDays() == 0;
    m_pages->setCurrentIndex(reportOff ? 0 : 1);
    if (reportOff)
        return;
    // The counts come from the store, which lives on this thread; the files are read on another.
    QHash<QString, int> heldNow;
    for (const QString &type : CdKeys::GameTypes)
        heldNow.insert(type, m_store.cdKeys().tally(type).held);
    for (const QString &service : m_store.accounts().services())
        heldNow.insert(service, m_store.accounts().tally(service).held);
    m_reading.setFuture(QtConcurrent::run(&UsagePage::read, m_folder, heldNow, m_clock()));
}

UsagePage::Usage UsagePage::read(const QString &folder, const QHash<QString, int> &heldNow,
                                 const QDateTime &now)
{
    QList<UsageEvent> events;
    try {
        events = readReport(folder, MonthDates, now);
    } catch (const FileError &error) {
        // The charts show what the store holds now; the log says why the history is missing.
        DebugLog(u"Usage : %1"_s.arg(error.message()));
    }
    return {UsageHistory::heldOverTime(events, heldNow, dayStart(now), now),
            UsageHistory::heldOverTime(events, heldNow, monthStart(now), now), now};
}

void UsagePage::showUsage()
{
    const Usage usage = m_reading.result();
    // The month holds every pool of the day, so it hands out the colours.
    QHash<QString, QColor> colours;
    fill(m_month, usage.month, monthStart(usage.now), usage.now, colours);
    fill(m_day, usage.day, dayStart(usage.now), usage.now, colours);
    Q_EMIT refreshed();
}

void UsagePage::fill(const SpanChart &span, const QList<PoolHistory> &histories,
                     const QDateTime &from, const QDateTime &to, QHash<QString, QColor> &colours)
{
    span.chart->removeAllSeries();
    // Fresh axes each time: an axis laid out while it had no series never shows its labels.
    for (QAbstractAxis *axis : span.chart->axes()) {
        span.chart->removeAxis(axis);
        delete axis;
    }
    auto *timeAxis = new QDateTimeAxis;
    // Shown in local time, as the operator's clock reads.
    timeAxis->setFormat(span.timeFormat);
    timeAxis->setTickCount(7);
    auto *heldAxis = new QValueAxis;
    heldAxis->setLabelFormat(u"%d"_s);
    heldAxis->setTickType(QValueAxis::TicksDynamic);
    heldAxis->setTitleText(tr("Held"));
    span.chart->addAxis(timeAxis, Qt::AlignBottom);
    span.chart->addAxis(heldAxis, Qt::AlignLeft);

    int most = 0;
    for (const PoolHistory &history : histories) {
        auto *line = new QLineSeries;
        line->setName(GameTabs::poolName(history.pool));
        line->append(stepPoints(history.held));
        span.chart->addSeries(line);
        if (const auto known = colours.constFind(history.pool); known != colours.cend())
            line->setColor(*known);
        else
            colours.insert(history.pool, line->color());

        auto *denials = new QScatterSeries;
        denials->setName(tr("%1 denied").arg(GameTabs::poolName(history.pool)));
        denials->setColor(line->color());
        denials->setBorderColor(line->color());
        denials->setMarkerSize(DenialMarkerSize);
        denials->append(markerPoints(history.denials));
        span.chart->addSeries(denials);
        // The legend names each pool once, and what a dot means once, below.
        for (QLegendMarker *marker : span.chart->legend()->markers(denials))
            marker->setVisible(false);

        for (QAbstractSeries *series :
             {static_cast<QAbstractSeries *>(line), static_cast<QAbstractSeries *>(denials)}) {
            series->attachAxis(timeAxis);
            series->attachAxis(heldAxis);
        }
        for (const HeldPoint &point : history.held)
            most = std::max(most, point.held);
    }
    // One legend entry for the dots of every pool.
    auto *denialKey = new QScatterSeries;
    denialKey->setName(tr("Dot: a request denied, none free"));
    denialKey->setColor(Qt::gray);
    denialKey->setBorderColor(Qt::gray);
    denialKey->setMarkerSize(DenialMarkerSize);
    span.chart->addSeries(denialKey);
    timeAxis->setRange(axisStart(histories, from, to), to);
    // Whole entries only, with room above the highest count.
    const int top = most + 1;
    heldAxis->setRange(0, top);
    heldAxis->setTickInterval(std::max(1, (top + HeldTicks - 1) / HeldTicks));
    heldAxis->setTickAnchor(0);
}
