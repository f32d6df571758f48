#include "StderrCapture.h"
#include "console/Translation.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtTest>

using namespace Qt::StringLiterals;

// The console's translation loader; its catalogue is built into the console library.
class TestTranslation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void koreanCatalogueIsBuiltIn();
    void installsTheCataloguesWithoutComplaint();
};

void TestTranslation::koreanCatalogueIsBuiltIn()
{
    QTranslator translator;
    QVERIFY(translator.load(u":/i18n/rolvan_ko.qm"_s));
    QCOMPARE(translator.language(), u"ko_KR"_s);
}

void TestTranslation::installsTheCataloguesWithoutComplaint()
{
    StderrCapture log;
    installTranslation(*QCoreApplication::instance());
    QCOMPARE(log.lines(), QStringList());
    // The console's own texts read Korean.
    QCOMPARE(QCoreApplication::translate("PoolTableModel", "Unreadable entry, line %1"),
             u"읽을 수 없는 항목, 줄 %1"_s);
    QCOMPARE(QCoreApplication::translate("TfTavroCdkey", "Release everything this PC holds"),
             u"이 PC 모두 해제"_s);

    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_ko.qm"_s))
        QSKIP("Qt's Korean translation is not installed");
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"취소"_s);
}

QTEST_GUILESS_MAIN(TestTranslation)
#include "tst_translation.moc"
