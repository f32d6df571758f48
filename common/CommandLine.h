#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

// The command line as every program of the installation reads it, before it sets anything up (no
// application object, lock, window or socket): --help prints the usage on standard output and
// --version the program's name and version, each ending the program with 0; an unknown option or
// an argument too many prints what is wrong and the usage on standard error and ends it with 2.
class CommandLine final
{
public:
    static constexpr int ExitUsage = 2;

    // `usage` is what --help prints, line breaks included.
    CommandLine(QString name, QString usage);
    Q_DISABLE_COPY_MOVE(CommandLine)

    // For the program's own options, added before parse().
    QCommandLineParser &parser() { return m_parser; }

    // Parses `arguments`, the program's own name first, allowing at most `maxPositional` further
    // arguments (-1: any number). The exit code when the program ends here, nothing when it goes
    // on with parser()'s results.
    std::optional<int> parse(const QStringList &arguments, qsizetype maxPositional = 0);

    // Says what is wrong and the usage on standard error; the exit code for wrong usage.
    int refuse(const QString &message) const;

    // The program's arguments as the system gave them, before any application object exists.
    static QStringList arguments(int argc, char *argv[]);

    // "<name> <version>": the version the build noted in the running program's file.
    static QString versionLine(const QString &name);

private:
    QString m_name;
    QString m_usage;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
};
