#include "console/Translation.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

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
    install(app, u"qtbase_ko"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Installed last, so it is asked first.
    if (!install(app, u"rolvan_ko"_s, u":/i18n"_s))
        DebugLog(u"The console's Korean translation is missing from the program"_s);
}
