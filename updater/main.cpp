#include "common/CommandLine.h"
#include "updater/Update.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

const QString Usage =
    u"Usage: kuvo SERVER PACKAGE\n\n"
    u"The updater that the server writes beside itself and starts to replace itself: it ends the\n"
    u"server program SERVER, installs the signed update package PACKAGE and starts the new "
    u"server.\n"
    u"Both names are relative to kuvo's own folder; further arguments are ignored. It is not "
    u"meant\n"
    u"to be started by hand.\n\n"
    u"Options:\n"
    u"  -h, --help  Show this help.\n"
    u"  --version   Show the program's name and version.\n\n"
    u"Exit status: 0 whatever the update came to (the server that starts it does not wait; a\n"
    u"failure is one line on standard error), 2 wrong usage.\n"_s;

// The Ed25519 public key that the build compiled in; empty when it was given none.
QByteArray trustedKey()
{
    QFile key(u":/update-key.pem"_s);
    return key.open(QIODevice::ReadOnly) ? key.readAll() : QByteArray();
}

QByteArray typeName(const std::exception &error)
{
    const char *mangled = typeid(error).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return name ? QByteArray(name.get()) : QByteArray(mangled);
}

} // namespace

// kuvo SERVER PACKAGE: the updater that the server writes beside itself and starts to replace
// itself with the server in PACKAGE. Both names are relative to kuvo's own folder; further
// arguments are ignored. It exits with 0 whatever the update came to: the server that started it
// does not wait. Only a command line no server writes (an unknown option) ends it with 2.
int main(int argc, char *argv[])
{
    CommandLine commandLine(u"kuvo"_s, Usage);
    if (const std::optional<int> exitCode =
            commandLine.parse(CommandLine::arguments(argc, argv), -1))
        return *exitCode;
    const QStringList arguments = commandLine.parser().positionalArguments();
    if (arguments.size() < 2)
        return 0;
    const QCoreApplication app(argc, argv);
    try {
        RunUpdate(QCoreApplication::applicationDirPath(), arguments.at(0), arguments.at(1),
                  trustedKey());
    } catch (const std::exception &error) {
        // One line on standard error, which the server's log collects when it started kuvo.
        std::fprintf(stderr, "%s: %s\n", typeName(error).constData(), error.what());
    }
    return 0;
}
