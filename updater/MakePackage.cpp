/*
 * Packs one server program into a signed update zip, or writes a new Ed25519 key pair as PEM
 * files. main() settles the options and the number of arguments first, then runs one of the two
 * jobs inside a single try block, so an Error thrown by a helper ends as one line on standard
 * error and exit code 1. The package's path is printed only after the package has been written.
 */
#include "common/AppVersion.h"
#include "common/AtomicFile.h"
#include "common/CommandLine.h"
#include "common/Errors.h"
#include "common/FileName.h"
#include "updater/Ed25519Key.h"
#include "updater/PackageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString Usage =
    u"Usage: rolvan-make-package SERVER PRIVATE_KEY VERSION [FOLDER]\n"
    u"       rolvan-make-package --new-key PRIVATE_KEY PUBLIC_KEY\n\n"
    u"The first form writes the update package <base name of SERVER>.VERSION.zip into FOLDER\n"
    u"(default: the current folder), signed with the Ed25519 key in the PEM file PRIVATE_KEY.\n"
    u"VERSION must be the version that the build noted in SERVER.\n"
    u"The second form makes a new key pair as PEM files; give kuvo's build the public one.\n\n"
    u"Options:\n"
    u"  -h, --help  Show this help.\n"
    u"  --version   Show the program's name and version.\n\n"
    u"Exit status: 0 done, 1 failed (one line on standard error), 2 wrong usage.\n"_s;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(u"cannot read %1: %2"_s.arg(path, file.errorString()));
    return file.readAll();
}

// The version argument is a cross-check, not a setting: it must equal the version read from the
// server file itself, or nothing is written.
QString makePackage(const QString &server, const QString &privateKey, const QString &version,
                    const QString &folder)
{
    const QString noted = GetAppVersionStr(server);
    if (noted != version)
        throw Error(u"%1 is version %2, not %3"_s.arg(server, noted, version));
    // The updater builds this name again from its own server file and the signed version, and
    // refuses a package called anything else. Change the pattern here and in
    // requireHigherVersion() together.
    QString package = QDir(folder).filePath(u"%1.%2.zip"_s.arg(GetFileBaseName(server), version));
    // The entry carries the bare file name, so the program lands directly in the installation
    // folder wherever it was built.
    WritePackage(package, version, {{QFileInfo(server).fileName(), readFile(server), 0755}},
                 Ed25519Key::fromPrivatePem(readFile(privateKey)));
    return package;
}

void makeKeyPair(const QString &privateKey, const QString &publicKey)
{
    const Ed25519Key key = Ed25519Key::generate();
    SaveFile(privateKey, key.privatePem(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    SaveFile(publicKey, key.publicPem(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                 | QFileDevice::ReadOther);
}

} // namespace

// rolvan-make-package: makes the signed update packages that kuvo accepts, and key pairs for them.
// Exit codes: 0 done, 1 failed (one line on standard error), 2 wrong usage.
int main(int argc, char *argv[])
{
    CommandLine commandLine(u"rolvan-make-package"_s, Usage);
    const QCommandLineOption newKey(u"new-key"_s);
    commandLine.parser().addOption(newKey);
    if (const std::optional<int> exitCode =
            commandLine.parse(CommandLine::arguments(argc, argv), -1))
        return *exitCode;
    const QCoreApplication app(argc, argv);
    const QStringList arguments = commandLine.parser().positionalArguments();
    const bool keyPair = commandLine.parser().isSet(newKey);
    // With --new-key there must be exactly two arguments, otherwise three or four. The at() calls
    // below rely on this, as at() requires an index in range.
    if (keyPair ? arguments.size() != 2 : arguments.size() < 3 || arguments.size() > 4)
        return commandLine.refuse(u"Wrong number of arguments."_s);
    try {
        if (keyPair) {
            makeKeyPair(arguments.at(0), arguments.at(1));
        } else {
            // With three arguments there is no index 3, and value() falls back to the current
            // folder.
            const QString package = makePackage(arguments.at(0), arguments.at(1), arguments.at(2),
                                                arguments.value(3, QDir::currentPath()));
            std::printf("%s\n", qPrintable(QDir::toNativeSeparators(package)));
        }
    } catch (const Error &error) {
        std::fprintf(stderr, "rolvan-make-package: %s\n", error.what());
        return 1;
    }
    return 0;
}
