/*
 * Checks that the Korean catalogue can be loaded, that installing it changes what translate()
 * returns, and that no message in its source file is left untranslated. The first two tests use
 * the built-in catalogue, while the last parses the XML file named by ROLVAN_TS_FILE and makes one
 * test row of each translation element. The installed translators stay with the application
 * object, so the tests share that state.
 */
#include "StderrCapture.h"
#include "console/Translation.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

using namespace Qt::StringLiterals;

// The console's translation loader; its catalogue is built into the console library.
class TestTranslation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void koreanCatalogueIsBuiltIn();
    void installsTheCataloguesWithoutComplaint();
    // Every text the operator reads has its Korean form: a text added to a tr() and gathered by
    // the update_translations target comes in unfinished, and fails here until it is translated.
    void everyMessageIsTranslated_data();
    void everyMessageIsTranslated();
};

void TestTranslation::koreanCatalogueIsBuiltIn()
{
    QTranslator translator;
    QVERIFY(translator.load(u":/i18n/rolvan_ko.qm"_s));
    QCOMPARE(translator.language(), u"ko_KR"_s);
}

void TestTranslation::installsTheCataloguesWithoutComplaint()
{
    // Set up before the call, so that a warning printed while the catalogues load is caught.
    StderrCapture log;
    installTranslation(*QCoreApplication::instance());
    QCOMPARE(log.lines(), QStringList());
    // The console's own texts read Korean.
    QCOMPARE(QCoreApplication::translate("PoolTableModel", "Unreadable entry, line %1"),
             u"읽을 수 없는 항목, 줄 %1"_s);
    QCOMPARE(QCoreApplication::translate("TfTavroCdkey", "Release everything this PC holds"),
             u"이 PC 모두 해제"_s);

    // Qt's own catalogue depends on the installation; the skip comes last, so the console's texts
    // have been checked by then.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_ko.qm"_s))
        QSKIP("Qt's Korean translation is not installed");
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"취소"_s);
}

void TestTranslation::everyMessageIsTranslated_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("translation");

    QFile file(QString::fromUtf8(ROLVAN_TS_FILE));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The last name and source read are kept, as they come before the translation they belong
        // to and label its row.
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"source") {
            source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            // The attribute is read before the text, because readElementText moves the reader on
            // to the end tag, which has no attributes.
            const QString type = xml.attributes().value(u"type"_s).toString();
            QTest::newRow(qPrintable(u"%1: %2"_s.arg(context, source)))
                << type << xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    // A parse error also ends the loop, so without this check a broken file would pass with the
    // rows read so far.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

void TestTranslation::everyMessageIsTranslated()
{
    QFETCH(QString, type);
    QFETCH(QString, translation);
    // A finished message has no type attribute and gives an empty string; "unfinished" or another
    // mark fails here.
    QCOMPARE(type, QString());
    QVERIFY(!translation.trimmed().isEmpty());
}

QTEST_GUILESS_MAIN(TestTranslation)
#include "tst_translation.moc"
