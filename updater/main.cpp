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
// arguments are ignored. It always exits with 0: the server that started it does not wait.
int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        return 0;
    try {
        RunUpdate(QCoreApplication::applicationDirPath(), arguments.at(1), arguments.at(2),
                  trustedKey());
    } catch (const std::exception &error) {
        // One line on standard error, which the server's log collects when it started kuvo.
        std::fprintf(stderr, "%s: %s\n", typeName(error).constData(), error.what());
    }
    return 0;
}
