#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// Writes metric families in the OpenMetrics 1.0 text format, which Prometheus asks for, or in
// the older Prometheus text format 0.0.4, which every other client reads. Names are the caller's
// constants and must be valid metric and label names; label values and help texts may hold
// anything and are escaped. A family with no samples still writes its TYPE and HELP lines, which
// parsers accept as an empty family. Each family is written once, whole.
class OpenMetricsWriter final
{
public:
    enum class Format { OpenMetrics, PrometheusText };
    // The first format the HTTP Accept field asks for: OpenMetrics only when it names it.
    static Format formatAccepted(const QByteArray &accept);
    static QByteArray contentType(Format format);

    explicit OpenMetricsWriter(Format format = Format::OpenMetrics)
        : m_format(format)
    {}

    using Labels = QList<std::pair<QString, QString>>;
    struct Sample
    {
        Labels labels;
        double value = 0;
    };
    // One labelled series of a histogram: the count of each bucket on its own (not cumulative),
    // one more than there are upper bounds, the last being the count above the largest bound.
    struct HistogramSeries
    {
        Labels labels;
        QList<quint64> bucketCounts;
        double sum = 0;
    };

    void gauge(const QString &name, const QString &help, const QList<Sample> &samples);
    // The family is `name` (name_total in the Prometheus text format); its samples are written as
    // name_total.
    void counter(const QString &name, const QString &help, const QList<Sample> &samples);
    // Writes per series the cumulative name_bucket{le=...} lines up to le="+Inf", then name_sum
    // and name_count. The upper bounds ascend and are not negative.
    void histogram(const QString &name, const QString &help, const QList<double> &upperBounds,
                   const QList<HistogramSeries> &series);
    // The family is `name`; its one sample is name_info{labels} 1. The Prometheus text format has
    // no info type: there it is the gauge name_info.
    void info(const QString &name, const QString &help, const Labels &labels);

    // Everything written so far, ended by "# EOF" in OpenMetrics.
    QByteArray text() const;

private:
    void family(const QString &name, const char *type, const QString &help);
    void sample(const QString &name, const Labels &labels, double value);

    Format m_format;
    QByteArray m_text;
};
