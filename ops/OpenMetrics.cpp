/*
 * Builds a metrics page as one growing byte string. The public calls for gauges, counters,
 * histograms and info each write a family's TYPE and HELP lines through family(), then its values
 * through sample(), which append to the shared m_text. So the order of calls is the order on the
 * page, and nothing already written is changed later. The format chosen at construction decides
 * family names, the info type, quote escaping in help texts and the end mark that text() adds.
 */
#include "ops/OpenMetrics.h"

#include <QLocale>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The format's escaped string. OpenMetrics escapes label values and help texts alike; the
// Prometheus text format leaves quotes in help texts as they are.
QByteArray escaped(const QString &text, bool quotes = true)
{
    QByteArray result;
    const QByteArray utf8 = text.toUtf8();
    result.reserve(utf8.size());
    // Going byte by byte cannot split a character: in UTF-8 the bytes of a multi-byte character
    // are all 0x80 or above, so none equals a backslash, quote or newline.
    for (const char c : utf8) {
        if (c == '\\')
            result += "\\\\";
        else if (c == '"' && quotes)
            result += "\\\"";
        else if (c == '\n')
            result += "\\n";
        else
            result += c;
    }
    return result;
}

// Whole numbers without a fraction, others in the shortest form that reads back exactly, and the
// format's own names for infinity and NaN. "+Inf" is also the one canonical form of le.
QByteArray number(double value)
{
    // NaN and infinity are handled first because QByteArray::number would spell them "nan" and
    // "inf".
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Below this bound a whole double converts to qint64 without loss or overflow: 3.0 becomes
    // "3", while 0.25 takes the shortest form below.
    constexpr double ExactIntegers = 9007199254740992.0; // 2^53
    if (value == std::trunc(value) && std::abs(value) < ExactIntegers)
        return QByteArray::number(qint64(value));
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

OpenMetricsWriter::Format OpenMetricsWriter::formatAccepted(const QByteArray &accept)
{
    // A plain substring test: order and quality weights in the field are not weighed, and an empty
    // field gives the Prometheus text format.
    return accept.contains("application/openmetrics-text") ? Format::OpenMetrics
                                                           : Format::PrometheusText;
}

QByteArray OpenMetricsWriter::contentType(Format format)
{
    return format == Format::OpenMetrics
               ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
               : "text/plain; version=0.0.4; charset=utf-8";
}

void OpenMetricsWriter::gauge(const QString &name, const QString &help,
                              const QList<Sample> &samples)
{
    family(name, "gauge", help);
    for (const Sample &s : samples)
        sample(name, s.labels, s.value);
}

void OpenMetricsWriter::counter(const QString &name, const QString &help,
                                const QList<Sample> &samples)
{
    const QString total = name + u"_total"_s;
    family(m_format == Format::OpenMetrics ? name : total, "counter", help);
    for (const Sample &s : samples)
        sample(total, s.labels, s.value);
}

void OpenMetricsWriter::histogram(const QString &name, const QString &help,
                                  const QList<double> &upperBounds,
                                  const QList<HistogramSeries> &series)
{
    family(name, "histogram", help);
    const QString bucket = name + u"_bucket"_s;
    const QString le = u"le"_s;
    for (const HistogramSeries &s : series) {
        // The assertion is gone in release builds; there value(i) below yields 0 for a missing
        // count instead of reading past the list.
        Q_ASSERT(s.bucketCounts.size() == upperBounds.size() + 1);
        quint64 cumulative = 0;
        for (qsizetype i = 0; i <= upperBounds.size(); ++i) {
            // With bounds 0.1 and 1 and counts 2, 3, 1, the lines read 2 at le="0.1", 5 at le="1"
            // and 6 at le="+Inf"; name_count then repeats the 6.
            cumulative += s.bucketCounts.value(i);
            const double bound =
                i < upperBounds.size() ? upperBounds[i] : std::numeric_limits<double>::infinity();
            // A copy for each bucket, because name_sum and name_count below need the labels
            // without le.
            Labels labels = s.labels;
            labels.append({le, QString::fromLatin1(number(bound))});
            sample(bucket, labels, double(cumulative));
        }
        sample(name + u"_sum"_s, s.labels, s.sum);
        sample(name + u"_count"_s, s.labels, double(cumulative));
    }
}

void OpenMetricsWriter::info(const QString &name, const QString &help, const Labels &labels)
{
    const QString info = name + u"_info"_s;
    if (m_format == Format::OpenMetrics)
        family(name, "info", help);
    else
        family(info, "gauge", help);
    sample(info, labels, 1);
}

QByteArray OpenMetricsWriter::text() const
{
    // The end mark goes on the returned copy, not into m_text, so that it stays last even if more
    // families are written after this call.
    return m_format == Format::OpenMetrics ? m_text + "# EOF\n" : m_text;
}

void OpenMetricsWriter::family(const QString &name, const char *type, const QString &help)
{
    const QByteArray latinName = name.toLatin1();
    m_text += "# TYPE " + latinName + ' ' + type + '\n';
    m_text += "# HELP " + latinName + ' ' + escaped(help, m_format == Format::OpenMetrics) + '\n';
}

void OpenMetricsWriter::sample(const QString &name, const Labels &labels, double value)
{
    m_text += name.toLatin1();
    if (!labels.isEmpty()) {
        m_text += '{';
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i > 0)
                m_text += ',';
            m_text += labels[i].first.toLatin1() + "=\"" + escaped(labels[i].second) + '"';
        }
        m_text += '}';
    }
    m_text += ' ' + number(value) + '\n';
}
