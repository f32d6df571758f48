/*
 * Uses the parser's parse(), which reports errors by its return value instead of ending the
 * process, so each outcome goes back to the caller as an exit code or as nothing. An unknown
 * option is refused first, even beside --help; then help is answered, then the version, and only
 * then are the positional arguments counted.
 */
#include "common/CommandLine.h"

#include "common/AppVersion.h"
#include "common/DataFolder.h"

#include <cstdio>

using namespace Qt::StringLiterals;

CommandLine::CommandLine(QString name, QString usage)
    : m_name(std::move(name))
    , m_usage(std::move(usage))
    , m_help(QStringList{u"h"_s, u"help"_s})
    , m_version(u"version"_s)
{
    m_parser.addOptions({m_help, m_version});
}

std::optional<int> CommandLine::parse(const QStringList &arguments, qsizetype maxPositional)
{
    if (!m_parser.parse(arguments))
        return refuse(m_parser.errorText());
    if (m_parser.isSet(m_help)) {
        std::fputs(qPrintable(m_usage), stdout);
        return 0;
    }
    if (m_parser.isSet(m_version)) {
        std::fputs(qPrintable(versionLine(m_name) + u'\n'), stdout);
        return 0;
    }
    const QStringList positional = m_parser.positionalArguments();
    // With a maximum of 0, one stray argument gives a size of 1 and at(0) names it; a negative
    // maximum skips the check.
    if (maxPositional >= 0 && positional.size() > maxPositional)
        return refuse(u"Unexpected argument \"%1\"."_s.arg(positional.at(maxPositional)));
    return std::nullopt;
}

int CommandLine::refuse(const QString &message) const
{
    std::fputs(qPrintable(u"%1: %2\n\n%3"_s.arg(m_name, message, m_usage)), stderr);
    return ExitUsage;
}

QStringList CommandLine::arguments(int argc, char *argv[])
{
    QStringList list;
    list.reserve(argc);
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

QString CommandLine::versionLine(const QString &name)
{
    return name + u' ' + GetAppVersionStr(programFile());
}
