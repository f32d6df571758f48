#include "common/Errors.h"
#include "common/StoredText.h"

#include <QtTest>

// The stored form of keys, IDs and passwords. The fixed vectors pin the scrambler: if they change,
// every List.ini written so far becomes unreadable.
class TestStoredText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textToHex_data();
    void textToHex();
    void hexToText_data();
    void hexToText();
    void hexToTextRefusesNonHex_data();
    void hexToTextRefusesNonHex();

    void encodeKnownVectors_data();
    void encodeKnownVectors();
    void roundTrip_data();
    void roundTrip();
    void sameTextSameForm();
    void otherKeyGivesOtherText();
    void decodeAcceptsLowerCaseAndOddLength();
    void refusesCharactersAbove255();
};

void TestStoredText::textToHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("one letter") << QStringLiteral("A") << QStringLiteral("41");
    QTest::newRow("high nibble first") << QStringLiteral("ab") << QStringLiteral("6162");
    QTest::newRow("code 0") << QString(QChar(0)) << QStringLiteral("00");
    QTest::newRow("code 255 upper case") << QString(QChar(0xFF)) << QStringLiteral("FF");
}

void TestStoredText::textToHex()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    QCOMPARE(TextToHex(text), hex);
}

void TestStoredText::hexToText_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("pair") << QStringLiteral("41") << QStringLiteral("A");
    QTest::newRow("lower case") << QStringLiteral("ff") << QString(QChar(0xFF));
    QTest::newRow("mixed case") << QStringLiteral("6a6B") << QStringLiteral("jk");
    QTest::newRow("odd length drops last digit") << QStringLiteral("414") << QStringLiteral("A");
    QTest::newRow("single digit") << QStringLiteral("4") << QString();
}

void TestStoredText::hexToText()
{
    QFETCH(QString, hex);
    QFETCH(QString, text);
    QCOMPARE(HexToText(hex), text);
}

void TestStoredText::hexToTextRefusesNonHex_data()
{
    QTest::addColumn<QString>("hex");
    QTest::newRow("letter beyond F") << QStringLiteral("4G");
    QTest::newRow("second pair") << QStringLiteral("41zz");
    QTest::newRow("prefix") << QStringLiteral("0x41");
    QTest::newRow("blank") << QStringLiteral(" 41");
}

void TestStoredText::hexToTextRefusesNonHex()
{
    QFETCH(QString, hex);
    QVERIFY_THROWS_EXCEPTION(ConversionError, HexToText(hex));
    QVERIFY_THROWS_EXCEPTION(ConversionError, DecodeStoredText(hex, DefaultStoreKey));
}

void TestStoredText::encodeKnownVectors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("hex");
    QTest::newRow("empty") << QString() << int(DefaultStoreKey) << QString();
    QTest::newRow("cd key") << QStringLiteral("ABCD-EFGH-IJKL") << int(DefaultStoreKey)
                            << QStringLiteral("2BC17097A735D4AC970B2EC49F8D");
    QTest::newRow("account id") << QStringLiteral("steam_user01") << int(DefaultStoreKey)
                                << QStringLiteral("19965B3EB525E8AE59E25D20");
    QTest::newRow("8-bit characters") << QString::fromLatin1("\xe9\xff\x00", 3)
                                      << int(DefaultStoreKey) << QStringLiteral("834BF7");
    QTest::newRow("key 0 leaves the first byte")
        << QStringLiteral("A") << 0 << QStringLiteral("41");
}

void TestStoredText::encodeKnownVectors()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(QString, hex);
    QCOMPARE(EncodeStoredText(text, quint16(key)), hex);
    QCOMPARE(DecodeStoredText(hex, quint16(key)), text);
}

void TestStoredText::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QString all256;
    for (int c = 0; c < 256; ++c)
        all256 += QChar(c);
    QTest::newRow("empty") << QString() << 1;
    QTest::newRow("300 characters") << QString(300, u'x') << int(DefaultStoreKey);
    QTest::newRow("every 8-bit code") << all256 << int(DefaultStoreKey);
    QTest::newRow("key 0") << QStringLiteral("pass word") << 0;
    QTest::newRow("key 65535") << QStringLiteral("pass word") << 65535;
}

void TestStoredText::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    const QString hex = EncodeStoredText(text, quint16(key));
    QCOMPARE(hex.size(), text.size() * 2);
    QCOMPARE(hex, hex.toUpper());
    QCOMPARE(DecodeStoredText(hex, quint16(key)), text);
}

void TestStoredText::sameTextSameForm()
{
    const QString text = QStringLiteral("RockStar-Account");
    QCOMPARE(EncodeStoredText(text, 4242), EncodeStoredText(text, 4242));
    QVERIFY(EncodeStoredText(text, 4242) != EncodeStoredText(text, 4243));
}

void TestStoredText::otherKeyGivesOtherText()
{
    const QString hex = EncodeStoredText(QStringLiteral("ABCD-EFGH"), DefaultStoreKey);
    QVERIFY(DecodeStoredText(hex, DefaultStoreKey + 1) != QStringLiteral("ABCD-EFGH"));
}

void TestStoredText::decodeAcceptsLowerCaseAndOddLength()
{
    const QString hex = EncodeStoredText(QStringLiteral("KEY-1"), DefaultStoreKey);
    QCOMPARE(DecodeStoredText(hex.toLower(), DefaultStoreKey), QStringLiteral("KEY-1"));
    QCOMPARE(DecodeStoredText(QString(hex + u"7"), DefaultStoreKey), QStringLiteral("KEY-1"));
}

void TestStoredText::refusesCharactersAbove255()
{
    const QString korean = QStringLiteral("키-1234");
    QVERIFY_THROWS_EXCEPTION(RefusedTextError, EncodeStoredText(korean, DefaultStoreKey));
    try {
        RequireStorableText(korean, QStringLiteral("CD key"));
        QFAIL("no error");
    } catch (const RefusedTextError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("CD key")), qPrintable(error.message()));
        QVERIFY(error.message().contains(QStringLiteral("position 1")));
        QVERIFY(!error.message().contains(QStringLiteral("키")));
    }
    RequireStorableText(QString(QChar(0xFF)), QStringLiteral("password"));
}

QTEST_GUILESS_MAIN(TestStoredText)
#include "tst_storedtext.moc"
