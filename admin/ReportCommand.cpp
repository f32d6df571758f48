/*
 * Takes the report command from its own arguments to its exit code. parseOptions() settles days
 * and format, poolSizes() reads the present pool sizes from the store, and readReport() fetches
 * the events; summarize() joins both and rendered() gives them the chosen form. Output is written
 * only after all of that, so an Error on the way leaves `out` untouched.
 */
#include "admin/ReportCommand.h"

#include "admin/AdminErrors.h"
#include "ops/ReportLog.h"
#include "ops/UsageReport.h"
#include "store/Store.h"

#include <QCommandLineParser>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QStringList Formats = {u"text"_s, u"csv"_s, u"json"_s};
constexpr int DefaultDays = 7;
// The log is read a file a day: ten years bound the work of a mistyped number.
constexpr int MostDays = 3650;

struct ReportOptions
{
    int days = DefaultDays;
    QString format = u"text"_s;
};

QString onlyValue(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    // The caller must have checked isSet() first, or front() would meet an empty list. "--days 3
    // --days 5" yields two values and is refused, where value() would quietly take the last.
    const QStringList values = parser.values(option);
    if (values.size() > 1)
        throw UsageError(u"Give --%1 once."_s.arg(option.names().front()));
    return values.front();
}

int daysNamed(const QString &text)
{
    // toInt() alone would accept a sign, as in "+7". The digits alone are not enough either:
    // "99999999999" passes this test but overflows int, which isNumber shows.
    const bool digitsOnly =
        !text.isEmpty() && std::ranges::all_of(text, [](QChar c) { return c.isDigit(); });
    bool isNumber = false;
    const int days = text.toInt(&isNumber);
    if (!digitsOnly || !isNumber || days < 1 || days > MostDays) {
        throw UsageError(
            u"--days takes a whole number from 1 to %1, not \"%2\"."_s.arg(MostDays).arg(text));
    }
    return days;
}

ReportOptions parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption days(u"days"_s, QString(), u"N"_s);
    const QCommandLineOption format(u"format"_s, QString(), u"FORMAT"_s);
    parser.addOptions({days, format});
    // The parser skips the first element as the program's name; without ProgramName in front, the
    // first option would be lost.
    if (!parser.parse(QStringList{ProgramName} + arguments))
        throw UsageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        throw UsageError(
            u"Usage: %1 report [--days N] [--format text|csv|json]."_s.arg(ProgramName));

    ReportOptions options;
    if (parser.isSet(days))
        options.days = daysNamed(onlyValue(parser, days));
    if (parser.isSet(format)) {
        options.format = onlyValue(parser, format);
        // An exact comparison, so "CSV" is refused. rendered() relies on this check, as it treats
        // whatever is neither csv nor json as text.
        if (!Formats.contains(options.format)) {
            throw UsageError(u"--format is text, csv or json, not \"%1\"."_s.arg(options.format));
        }
    }
    return options;
}

// The size of every pool of the List.ini in `folder`, switched-off and unreadable entries included.
QHash<QString, int> poolSizes(const QString &folder)
{
    Store store(folder);
    IniFile &list = store.list().file();
    list.requireExisting();

    QHash<QString, int> sizes;
    for (const QString &type : CdKeys::GameTypes) {
        // A type without a section is left out of the map, not entered with size 0.
        if (list.document().hasSection(type))
            sizes.insert(type, store.cdKeys().tally(type).total());
    }
    for (const QString &service : store.accounts().services())
        sizes.insert(service, store.accounts().tally(service).total());
    return sizes;
}

QString rendered(const QList<PoolUsage> &pools, const QString &format)
{
    if (format == u"csv"_s)
        return UsageReport::toCsv(pools);
    if (format == u"json"_s)
        return UsageReport::toJson(pools);
    return UsageReport::toText(pools);
}

} // namespace

int runReport(const QStringList &arguments, QTextStream &out, QTextStream &err,
              const QString &folder)
{
    try {
        // Parsed first, so wrong usage ends here before the store or the log is read.
        const ReportOptions options = parseOptions(arguments);
        const QHash<QString, int> sizes = poolSizes(folder);
        const QList<UsageEvent> events =
            readReport(folder, options.days, QDateTime::currentDateTime());
        out << rendered(UsageReport::summarize(events, sizes), options.format);
        return 0;
    } catch (const UsageError &error) {
        err << ProgramName << ": " << error.message() << " See " << ProgramName << " --help.\n";
        return 2;
    } catch (const Error &error) {
        err << ProgramName << ": " << error.message() << '\n';
        return 1;
    }
}
