/*
 * Checks the usage page's day and month charts against a small report whose events have fixed
 * times. For each test, init writes the settings, the key list and the events into a temporary
 * folder and opens a ConsoleStore on it; openPage then builds the page on the same folder and
 * store, with a clock that stands at Now. The page reads the report after it is shown and not
 * within the call, so tests wait with the QTRY macros until lines or signals arrive before they
 * look at anything else.
 */
#include "KeyListText.h"
#include "TestFiles.h"
#include "console/UsagePage.h"
#include "link/ConsoleStore.h"
#include "ops/ReportLog.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

// Lets the enum travel in a QVariant, which is how addColumn and QFETCH pass the span.
Q_DECLARE_METATYPE(UsagePage::Span)

// The name the charts give the pool "Diablo2".
const QString Diablo2Name = u"디아블로 2(오리지널)"_s;

namespace {

// Has to equal the store_key written to cdset.ini, because List.ini is prepared with this value
// and the store reads it with the one from the settings.
constexpr quint16 StoreKey = 4660;

// The page reads at 22:00 local time; two Diablo2 keys and no Steam account are held then.
const QDateTime Now(QDate(2026, 12, 14), QTime(22, 0));
// Agrees with the events of init: K1 and K2 were handed out on the last day and not released, so
// the Diablo2 line has to end at 2. The Steam account has no holder.
const QString HeldList = u"[Diablo2]\n<K1>=1\n<K2>=1\n[UseCdkey]\n<K1>=10.0.0.2\n<K2>=10.0.0.3\n"
                         u"[Steam]\n<cafe01>_1=<pw>\n"_s;

// Local time `days` before the fixture's day, "HH:mm".
QDateTime at(int daysBefore, const QString &time)
{
    // For example, at(3, "20:00") is 2026-12-11 20:00 local time.
    return QDateTime(Now.date().addDays(-daysBefore), QTime::fromString(time, u"HH:mm"_s));
}

// Takes local time and stores UTC. pointsText turns the chart's values back into local time, so
// the expected texts do not depend on the time zone of the machine. Only a release gets a reason.
UsageEvent usageEvent(const QDateTime &time, UsageEvent::Kind kind, const QString &pool,
                      const QString &entry = {})
{
    UsageEvent event;
    event.time = time.toUTC();
    event.kind = kind;
    event.pool = pool;
    event.clientIp = u"10.0.0.2"_s;
    event.entry = entry;
    if (kind == UsageEvent::Kind::Release)
        event.reason = UsageEvent::Reason::ClientAsked;
    return event;
}

// A line as (local "MM-dd HH:mm", count) pairs.
QStringList pointsText(const QXYSeries *series)
{
    // The x values are milliseconds since the epoch. Two texts with the same time are the foot and
    // the top of one step.
    QStringList texts;
    for (const QPointF &point : series->points())
        texts.append(QDateTime::fromMSecsSinceEpoch(qint64(point.x())).toString(u"MM-dd HH:mm"_s)
                     + u'=' + QString::number(point.y()));
    return texts;
}

// Picks out the line series, in the chart's order, and leaves out the scatter series that mark
// denials.
QStringList linePools(QChart &chart)
{
    QStringList names;
    for (const QAbstractSeries *series : chart.series()) {
        if (series->type() == QAbstractSeries::SeriesTypeLine)
            names.append(series->name());
    }
    return names;
}

// Gives null when no series has the name, and also when the first one with that name is of another
// type, so callers check the result. The chart owns the series.
template<typename Series>
const Series *seriesNamed(QChart &chart, const QString &name)
{
    for (QAbstractSeries *series : chart.series()) {
        if (series->name() == name)
            return qobject_cast<Series *>(series);
    }
    return nullptr;
}

} // namespace

// The usage page on the offscreen platform, over a report folder written by the report log and a
// List.ini with two keys held, read by the console's store.
class TestUsagePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void chartsHoldAStepLineAPool_data();
    void chartsHoldAStepLineAPool();
    void denialsAreMarkedInThePoolsColour();
    void timeAxisFitsTheReportAndDotsAreExplained();
    void hiddenPageDoesNotRefresh();
    void reportOffIsSaid();

private:
    void writeReport(const QList<UsageEvent> &events);
    UsagePage &openPage(bool show = true);

    // The order matters: the page refers to the store and the store works on the folder, and
    // destruction runs from the last member to the first.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConsoleStore> m_store;
    std::unique_ptr<UsagePage> m_page;
};

// Builds the folder that all tests share in form. Some events spell their pool "STEAM" or
// "diablo2"; the charts have to count these with Steam and Diablo2, so the k2 hand-out raises the
// Diablo2 line from 1 to 2.
void TestUsagePage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    writeFile(m_dir->filePath(u"cdset.ini"_s), "[setup]\nstore_key=4660\n");
    writeFile(m_dir->filePath(u"List.ini"_s), withStoredTexts(StoreKey, HeldList).toUtf8());
    m_store = std::make_unique<ConsoleStore>(m_dir->path());
    // Two Diablo2 evenings and a Steam afternoon a few days back.
    writeReport({
        usageEvent(at(3, u"20:00"_s), UsageEvent::Kind::HandOut, u"Diablo2"_s, u"k1"_s),
        usageEvent(at(3, u"23:00"_s), UsageEvent::Kind::Release, u"Diablo2"_s, u"k1"_s),
        usageEvent(at(2, u"18:00"_s), UsageEvent::Kind::HandOut, u"Steam"_s, u"a1"_s),
        usageEvent(at(2, u"18:05"_s), UsageEvent::Kind::Denial, u"STEAM"_s),
        usageEvent(at(2, u"21:00"_s), UsageEvent::Kind::Release, u"Steam"_s, u"a1"_s),
        usageEvent(at(0, u"19:00"_s), UsageEvent::Kind::HandOut, u"Diablo2"_s, u"k1"_s),
        usageEvent(at(0, u"20:00"_s), UsageEvent::Kind::HandOut, u"diablo2"_s, u"k2"_s),
        usageEvent(at(0, u"20:30"_s), UsageEvent::Kind::Denial, u"Diablo2"_s),
    });
}

void TestUsagePage::cleanup()
{
    // The page holds a reference to the store, so it goes first, and the folder goes last.
    m_page.reset();
    m_store.reset();
    m_dir.reset();
}

void TestUsagePage::writeReport(const QList<UsageEvent> &events)
{
    // The log gets the same fixed clock as the page. A second call adds to the report already in
    // the folder, which hiddenPageDoesNotRefresh uses.
    ReportLog log(m_dir->path(), 90, nullptr, [] { return Now; });
    for (const UsageEvent &event : events)
        log.record(event);
}

UsagePage &TestUsagePage::openPage(bool show)
{
    // Both spans end at Now because of the fixed clock. With show set to false the page stays
    // hidden and has not read anything yet.
    m_page = std::make_unique<UsagePage>(m_dir->path(), *m_store, nullptr, [] { return Now; });
    if (show)
        m_page->show();
    return *m_page;
}

// Every line starts at the beginning of the span and ends at Now, with two points at each change
// to draw a step. In the day chart 19:00=0 is followed by 19:00=1, then 20:00=1 by 20:00=2, and 2
// is held until 22:00.
void TestUsagePage::chartsHoldAStepLineAPool_data()
{
    QTest::addColumn<UsagePage::Span>("span");
    QTest::addColumn<QStringList>("pools");
    QTest::addColumn<QStringList>("diablo2");

    // Steam held nothing in the last day and holds nothing now: no line there.
    QTest::newRow("last 24 hours")
        << UsagePage::Span::Day << QStringList{Diablo2Name}
        << QStringList{u"12-13 22:00=0"_s, u"12-14 19:00=0"_s, u"12-14 19:00=1"_s,
                       u"12-14 20:00=1"_s, u"12-14 20:00=2"_s, u"12-14 22:00=2"_s};
    // Thirty days before 12-14 22:00 is 11-14 22:00. This span takes in the evening of 12-11,
    // where k1 goes out at 20:00 and comes back at 23:00, and the Steam use of 12-12, so Steam
    // gets a line.
    QTest::newRow("last 30 days") << UsagePage::Span::Month << QStringList{Diablo2Name, u"Steam"_s}
                                  << QStringList{u"11-14 22:00=0"_s, u"12-11 20:00=0"_s,
                                                 u"12-11 20:00=1"_s, u"12-11 23:00=1"_s,
                                                 u"12-11 23:00=0"_s, u"12-14 19:00=0"_s,
                                                 u"12-14 19:00=1"_s, u"12-14 20:00=1"_s,
                                                 u"12-14 20:00=2"_s, u"12-14 22:00=2"_s};
}

void TestUsagePage::chartsHoldAStepLineAPool()
{
    QFETCH(UsagePage::Span, span);
    QFETCH(QStringList, pools);
    QFETCH(QStringList, diablo2);

    UsagePage &page = openPage();
    QChart &chart = page.chart(span);
    // Retries until the report has been read and the lines are in the chart; the checks below
    // would otherwise meet an empty chart.
    QTRY_COMPARE(linePools(chart), pools);
    QVERIFY(!page.showsReportOff());
    const auto *line = seriesNamed<QLineSeries>(chart, Diablo2Name);
    QVERIFY(line);
    QCOMPARE(pointsText(line), diablo2);
}

void TestUsagePage::denialsAreMarkedInThePoolsColour()
{
    UsagePage &page = openPage();
    QChart &chart = page.chart(UsagePage::Span::Month);
    QTRY_COMPARE(linePools(chart).size(), 2);
    const auto *steam = seriesNamed<QLineSeries>(chart, u"Steam"_s);
    const auto *denials = seriesNamed<QScatterSeries>(chart, u"Steam denied"_s);
    QVERIFY(steam && denials);
    // The denial was recorded two days back at 18:05 under "STEAM" and has to appear in the series
    // named after Steam.
    QCOMPARE(pointsText(denials), QStringList{u"12-12 18:05=1"_s});
    QCOMPARE(denials->color(), steam->color());
    // A pool has one colour in both charts.
    const auto *dayLine = seriesNamed<QLineSeries>(page.chart(UsagePage::Span::Day), Diablo2Name);
    QVERIFY(dayLine);
    QCOMPARE(dayLine->color(), seriesNamed<QLineSeries>(chart, Diablo2Name)->color());
}

void TestUsagePage::timeAxisFitsTheReportAndDotsAreExplained()
{
    UsagePage &page = openPage();
    QChart &chart = page.chart(UsagePage::Span::Month);
    QTRY_COMPARE(linePools(chart).size(), 2);
    // The report begins on 12-11 at 20:00: the month's axis starts a little before, not a month
    // back.
    const auto *axis = qobject_cast<QDateTimeAxis *>(chart.axes(Qt::Horizontal).constFirst());
    // The two bounds leave the axis at most twelve hours of lead before the first event. The
    // Diablo2 line itself still begins on 11-14, as chartsHoldAStepLineAPool expects; only the
    // visible range is cut.
    QVERIFY(axis->min() < QDateTime(QDate(2026, 12, 11), QTime(20, 0)));
    QVERIFY(axis->min() > QDateTime(QDate(2026, 12, 11), QTime(8, 0)));
    QCOMPARE(axis->max(), Now.toLocalTime());
    // One legend entry says what the dots are; the pools' own dots are not listed.
    const auto listed = [&chart] {
        QStringList labels;
        for (const QLegendMarker *marker : chart.legend()->markers()) {
            if (marker->isVisible())
                labels.append(marker->label());
        }
        return labels;
    };
    QTRY_COMPARE(listed(),
                 (QStringList{Diablo2Name, u"Steam"_s, u"Dot: a request denied, none free"_s}));
}

void TestUsagePage::hiddenPageDoesNotRefresh()
{
    UsagePage &page = openPage(false);
    // A hidden page ignores the call: no reading starts and the chart stays empty.
    page.refresh();
    QVERIFY(!page.isReading());
    QVERIFY(page.chart(UsagePage::Span::Day).series().isEmpty());

    QSignalSpy refreshed(&page, &UsagePage::refreshed);
    // Showing the page is enough to start a reading. The test waits for it to end before hiding
    // the page, so that no reading is still under way when the next refresh is tried.
    page.show();
    QTRY_COMPARE(refreshed.size(), 1);
    page.hide();
    // One minute before Now, at 21:59, and so inside the day chart's span.
    writeReport({usageEvent(Now.addSecs(-60), UsageEvent::Kind::Denial, u"Diablo2"_s)});
    page.refresh();
    QVERIFY(!page.isReading());
    const auto *denials =
        seriesNamed<QScatterSeries>(page.chart(UsagePage::Span::Day), Diablo2Name + u" denied"_s);
    QVERIFY(denials);
    // Still only the denial of 20:30; the new one is in the report but has not been read.
    QCOMPARE(denials->count(), 1);

    // Shown again, it reads what came meanwhile.
    page.show();
    QTRY_COMPARE(refreshed.size(), 2);
    // Looked up again, since a refresh may put new series in the chart and the earlier pointer
    // would then be stale.
    denials =
        seriesNamed<QScatterSeries>(page.chart(UsagePage::Span::Day), Diablo2Name + u" denied"_s);
    QVERIFY(denials);
    QCOMPARE(denials->count(), 2);
}

void TestUsagePage::reportOffIsSaid()
{
    // Rewritten before the page is opened, so the page meets the switched-off report from the
    // start. The store key is repeated because the whole file is replaced.
    writeFile(m_dir->filePath(u"cdset.ini"_s),
              "[setup]\nstore_key=4660\n[report]\nreport_days=0\n");
    UsagePage &page = openPage();
    // Checked without waiting: the page knows at once that the report is off and starts no
    // reading.
    QVERIFY(page.showsReportOff());
    QVERIFY(!page.isReading());
    const auto *label = page.findChild<QLabel *>(u"Label_ReportOff"_s);
    // isVisible is true only if the parents are shown as well, which openPage has done. The text
    // has to name the setting, so the operator knows what to change.
    QVERIFY(label && label->isVisible());
    QVERIFY(label->text().contains(u"report_days"_s));
}

QTEST_MAIN(TestUsagePage)
#include "tst_usagepage.moc"
