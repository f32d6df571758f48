#include "console/Translation.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The translator lives as long as the application; one that does not load is not kept. One that
// holds no texts yet is installed all the same (Qt then reports it as not installed).
bool install(QCoreApplication &app, const QString &fileName, const QString &directory)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(fileName, directory)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace

void installTranslation(QCoreApplication &app)
{
    // Optional: without Qt's translations installed, standard buttons read in English.
    install(app, QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Installed last, so it is asked first.
    if (!install(app, QStringLiteral("rolvan_ko"), QStringLiteral(":/i18n")))
        DebugLog(QStringLiteral("The console's Korean translation is missing from the program"));
}
