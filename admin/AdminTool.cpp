/*
 * Turns an argument list into one call on PoolAdmin or runReport(), and the outcome into an exit
 * code. run() wraps execute(), which first sends a report request off, then parses the shared
 * options, finds the command in the table, checks its argument count and only then builds the
 * PoolAdmin. usage() prints from the same table, so a row added there is both callable and listed.
 * Failures travel as exceptions up to run(), where their type picks the code.
 */
#include "admin/AdminTool.h"

#include "admin/AdminErrors.h"
#include "admin/Console.h"
#include "admin/PoolAdmin.h"
#include "admin/ReportCommand.h"
#include "common/CommandLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// One row of the command table. `run` is a plain function pointer, so the lambdas stored in it
// cannot capture: whatever a command needs must come through its three parameters.
struct Command
{
    // Compared exactly by execute(), letter case included: "List" is not "list".
    QString name;
    QString arguments; // as the usage text shows them
    QString summary;
    qsizetype minArguments;
    qsizetype maxArguments;
    void (*run)(PoolAdmin &pools, Console &console, const QStringList &arguments);
};

// The keys of add-keys: from the file named, or from standard input without one or for "-".
QString keyLines(Console &console, const QString &fileName)
{
    // An empty name also stands for an argument not given, because the caller passes
    // arguments.value(1).
    if (fileName.isEmpty() || fileName == u"-"_s)
        return console.readAll();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(u"Cannot read %1: %2"_s.arg(fileName, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

QString synopsis(const Command &command)
{
    return command.arguments.isEmpty() ? command.name : command.name + u' ' + command.arguments;
}

const QList<Command> &commands()
{
    // Built on the first call and kept until the program ends. execute() compares an iterator from
    // one call with cend() of another, which is valid only because both calls return this same
    // list.
    static const QList<Command> list = {
        {u"add-keys"_s, u"TYPE [FILE|-]"_s,
         u"Add CD keys, one a line, from FILE or standard input"_s, 1, 2,
         [](PoolAdmin &pools, Console &console, const QStringList &arguments) {
             // With TYPE alone, value(1) gives an empty string where arguments[1] would be out of
             // range. The inner lambda may capture by reference, as it is used only while
             // addKeys() runs.
             pools.addKeys(arguments[0], [&] { return keyLines(console, arguments.value(1)); });
         }},
        {u"add-account"_s, u"SERVICE ID"_s,
         u"Add an account; its password comes from standard input"_s, 2, 2,
         [](PoolAdmin &pools, Console &console, const QStringList &arguments) {
             // Plain indexing relies on the argument count that execute() has checked against this
             // row.
             pools.addAccount(arguments[0], arguments[1], [&] { return console.readPassword(); });
         }},
        {u"list"_s, u"SECTION"_s, u"Show the keys of a CD-key type or the accounts of a service"_s,
         1, 1,
         [](PoolAdmin &pools, Console &, const QStringList &arguments) {
             pools.list(arguments[0]);
         }},
        {u"status"_s, QString(), u"Count the free, held and switched-off entries of every pool"_s,
         0, 0,
         [](PoolAdmin &pools, Console &, const QStringList &) {
             pools.status();
         }},
        {u"reset"_s, u"SECTION ENTRY"_s, u"Take a key or account back from the PC that holds it"_s,
         2, 2,
         [](PoolAdmin &pools, Console &, const QStringList &arguments) {
             pools.reset(arguments[0], arguments[1]);
         }},
        {u"delete"_s, u"SECTION ENTRY"_s, u"Remove a key or account from its pool"_s, 2, 2,
         [](PoolAdmin &pools, Console &, const QStringList &arguments) {
             pools.remove(arguments[0], arguments[1]);
         }},
    };
    return list;
}

QString usage()
{
    // The longest synopsis sets the column of the summaries. Here it is "add-keys TYPE [FILE|-]"
    // with 22 characters, so each synopsis is padded to 24, and "status" gets 18 blanks after it.
    qsizetype width = 0;
    for (const Command &command : commands())
        width = std::max(width, synopsis(command).size());

    QString text = u"Usage: %1 [--list PATH] COMMAND [ARGUMENT...]\n\n"
                   u"Keeps the CD-key and account pools of the server's List.ini.\n\n"
                   u"Commands:\n"_s.arg(ProgramName);
    for (const Command &command : commands())
        text += u"  "_s + synopsis(command).leftJustified(width + 2) + command.summary + u'\n';
    // The report has no row in commands(), since execute() branches off to it before the lookup.
    // Its usage text is therefore kept here by hand and must follow the options in parseOptions().
    text +=
        u"  "_s + u"report [--days N] [--format text|csv|json]"_s
        + u"\n      Usage of each pool from the report log: hand-outs, denials, peak held, hold "
          u"times,\n      busiest hour, and how often it ran out (default: 7 days, text).\n"_s;
    text +=
        u"\nTYPE is one of "_s + CdKeys::GameTypes.join(u", "_s)
        + u", in any letter case.\n"
          u"add-keys saves the good keys and names each line it refuses; any refused line\n"
          u"makes it exit 1.\n"
          u"On a terminal, add-account asks for the password without showing it.\n"
          u"ENTRY is a CD key or account ID as list shows it, or its row number there.\n"
          u"Put -- before an argument that begins with \"-\".\n\n"
          u"Options:\n"
          u"  --list PATH  The List.ini to work on; cdset.ini, which holds its store key, is the\n"
          u"               one in the same folder. Default: the installation's, beside this\n"
          u"               program, or in /var/lib/rolvan-server when installed from the package.\n"
          u"  -h, --help   Show this help.\n"
          u"  --version    Show the program's name and version.\n\n"
          u"Exit status: 0 done, 1 failed, 2 wrong usage.\n"_s;
    return text;
}

} // namespace

AdminTool::AdminTool(Console &console, QString folder)
    : m_console(console)
    , m_folder(std::move(folder))
{}

int AdminTool::run(const QStringList &arguments)
{
    try {
        // UsageError derives from Error, so its handler has to come first; behind the broader one
        // it would never run and wrong usage would return 1.
        return execute(arguments);
    } catch (const UsageError &error) {
        m_console.err() << ProgramName << ": " << error.message() << " See " << ProgramName
                        << " --help.\n";
        return 2;
    } catch (const Error &error) {
        // One line a failure, each named by the program, so that a log keeps them apart.
        for (const QString &line : error.message().split(u'\n'))
            m_console.err() << ProgramName << ": " << line << '\n';
        return 1;
    }
}

int AdminTool::execute(const QStringList &arguments)
{
    // The report has options of its own, which the pools' parser does not know.
    const qsizetype report = arguments.indexOf(u"report"_s);
    // Element 0 is the program's name, so 1 means that the report comes first and 3 that it
    // follows "--list PATH". For "rolvan-admin --list /a/List.ini report --days 3" the folder is
    // /a and mid(4) leaves "--days 3". In "list report" the index is 2, and the word stays an
    // ordinary argument.
    if (report == 1 || (report == 3 && arguments.value(1) == u"--list"_s)) {
        const QString folder =
            report == 3 ? QFileInfo(arguments.value(2)).absolutePath() : m_folder;
        // runReport() catches Error itself and returns an exit code, so its failures do not reach
        // the handlers in run().
        return runReport(arguments.mid(report + 1), m_console.out(), m_console.err(), folder);
    }
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s});
    const QCommandLineOption version(u"version"_s);
    const QCommandLineOption listPath(u"list"_s, QString(), u"PATH"_s);
    parser.addOptions({help, version, listPath});
    // parse() only reports a failure, whereas process() would print a message and end the program
    // itself, past the handlers in run().
    if (!parser.parse(arguments))
        throw UsageError(parser.errorText());
    // Help and version are answered before the command is looked at, so they need no List.ini and
    // win over a wrong command.
    if (parser.isSet(help)) {
        m_console.out() << usage();
        return 0;
    }
    if (parser.isSet(version)) {
        m_console.out() << CommandLine::versionLine(ProgramName) << '\n';
        return 0;
    }
    QStringList positional = parser.positionalArguments();
    // The same text as --help, but as a failure: it goes to standard error with exit code 2.
    if (positional.isEmpty()) {
        m_console.err() << usage();
        return 2;
    }

    // Taking the name off leaves only the command's own arguments, so the counts and indexes in
    // the table start after it.
    const QString name = positional.takeFirst();
    const auto command = std::ranges::find(commands(), name, &Command::name);
    if (command == commands().cend())
        throw UsageError(u"Unknown command \"%1\"."_s.arg(name));
    if (positional.size() < command->minArguments || positional.size() > command->maxArguments) {
        throw UsageError(u"Usage: %1 %2."_s.arg(ProgramName, synopsis(*command)));
    }

    // Created only now, so that wrong usage is reported before a Store is set up for the path.
    PoolAdmin pools(parser.isSet(listPath) ? parser.value(listPath)
                                           : QDir(m_folder).filePath(u"List.ini"_s),
                    m_console.out());
    command->run(pools, m_console, positional);
    // Commands report failure by throwing, so coming back from run() means success.
    return 0;
}
