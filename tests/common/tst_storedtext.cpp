/*
 * Checks the text-to-hex conversion and the keyed scrambling that turns text into its stored form,
 * in both directions. Qt Test runs a function ending in _data first and then the slot of the same
 * name once for every row it added. The hex pair is pinned first, then the encoder against fixed
 * results, then encoding and decoding against each other over the whole 8-bit range. The remaining
 * slots cover the key's influence, tolerant decoding and the errors for text that has no stored
 * form.
 */
#include "common/Errors.h"
#include "common/StoredText.h"

#include <QtTest>

using namespace Qt::StringLiterals;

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
    QTest::newRow("one letter") << u"A"_s << u"41"_s;
    // 'a' is 0x61 and 'b' is 0x62; with the low nibble first the result would read 1626.
    QTest::newRow("high nibble first") << u"ab"_s << u"6162"_s;
    // The string holds one character of code 0, so it must give two digits: a dropped leading zero
    // would shift the pairs after it.
    QTest::newRow("code 0") << QString(QChar(0)) << u"00"_s;
    QTest::newRow("code 255 upper case") << QString(QChar(0xFF)) << u"FF"_s;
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
    QTest::newRow("pair") << u"41"_s << u"A"_s;
    QTest::newRow("lower case") << u"ff"_s << QString(QChar(0xFF));
    QTest::newRow("mixed case") << u"6a6B"_s << u"jk"_s;
    // 41 is a whole pair and gives "A"; the 4 left over is ignored without an error.
    QTest::newRow("odd length drops last digit") << u"414"_s << u"A"_s;
    // No whole pair is left, so the result is empty, which still differs from the refusal of a
    // non-hex digit.
    QTest::newRow("single digit") << u"4"_s << QString();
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
    QTest::newRow("letter beyond F") << u"4G"_s;
    // The first pair alone would decode to "A", but one bad pair refuses the whole text, so no
    // partial result comes back.
    QTest::newRow("second pair") << u"41zz"_s;
    QTest::newRow("prefix") << u"0x41"_s;
    QTest::newRow("blank") << u" 41"_s;
}

void TestStoredText::hexToTextRefusesNonHex()
{
    QFETCH(QString, hex);
    QVERIFY_THROWS_EXCEPTION(ConversionError, HexToText(hex));
    // The decoder has to pass the same refusal on to its caller for these rows, whatever the key.
    QVERIFY_THROWS_EXCEPTION(ConversionError, DecodeStoredText(hex, DefaultStoreKey));
}

void TestStoredText::encodeKnownVectors_data()
{
    QTest::addColumn<QString>("text");
    // The key travels as an int and is narrowed to quint16 at the call, so rows must stay within 0
    // to 65535.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("hex");
    QTest::newRow("empty") << QString() << int(DefaultStoreKey) << QString();
    QTest::newRow("cd key") << u"ABCD-EFGH-IJKL"_s << int(DefaultStoreKey)
                            << u"2BC17097A735D4AC970B2EC49F8D"_s;
    QTest::newRow("account id") << u"steam_user01"_s << int(DefaultStoreKey)
                                << u"19965B3EB525E8AE59E25D20"_s;
    // The length is given because the last character has code 0, where a length found by its
    // terminator would stop.
    QTest::newRow("8-bit characters")
        << QString::fromLatin1("\xe9\xff\x00", 3) << int(DefaultStoreKey) << u"834BF7"_s;
    // 'A' is 0x41 and comes out as 41, so this row shows the first byte without the key's effect.
    QTest::newRow("key 0 leaves the first byte") << u"A"_s << 0 << u"41"_s;
}

void TestStoredText::encodeKnownVectors()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(QString, hex);
    QCOMPARE(EncodeStoredText(text, quint16(key)), hex);
    // Decoding the fixed text as well shows that both directions agree with the vector, not merely
    // with each other.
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
    QTest::newRow("key 0") << u"pass word"_s << 0;
    QTest::newRow("key 65535") << u"pass word"_s << 65535;
}

void TestStoredText::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    const QString hex = EncodeStoredText(text, quint16(key));
    // Each character takes two digits, so 300 characters give 600 and no length or key mark is
    // added.
    QCOMPARE(hex.size(), text.size() * 2);
    // Upper-casing changes nothing when the digits A to F are already upper case.
    QCOMPARE(hex, hex.toUpper());
    QCOMPARE(DecodeStoredText(hex, quint16(key)), text);
}

void TestStoredText::sameTextSameForm()
{
    const QString text = u"RockStar-Account"_s;
    QCOMPARE(EncodeStoredText(text, 4242), EncodeStoredText(text, 4242));
    // Neighbouring keys must already give different forms.
    QVERIFY(EncodeStoredText(text, 4242) != EncodeStoredText(text, 4243));
}

void TestStoredText::otherKeyGivesOtherText()
{
    const QString hex = EncodeStoredText(u"ABCD-EFGH"_s, DefaultStoreKey);
    // A wrong key is not reported: decoding returns without an error, and the text is simply
    // another one.
    QVERIFY(DecodeStoredText(hex, DefaultStoreKey + 1) != u"ABCD-EFGH"_s);
}

void TestStoredText::decodeAcceptsLowerCaseAndOddLength()
{
    const QString hex = EncodeStoredText(u"KEY-1"_s, DefaultStoreKey);
    QCOMPARE(DecodeStoredText(hex.toLower(), DefaultStoreKey), u"KEY-1"_s);
    // Five characters give ten digits; the eleventh has no partner and is dropped, as in
    // HexToText.
    QCOMPARE(DecodeStoredText(QString(hex + u"7"), DefaultStoreKey), u"KEY-1"_s);
}

void TestStoredText::refusesCharactersAbove255()
{
    // The first character lies far above code 255, so it does not fit into one byte of the stored
    // form.
    const QString korean = u"키-1234"_s;
    QVERIFY_THROWS_EXCEPTION(RefusedTextError, EncodeStoredText(korean, DefaultStoreKey));
    // Caught by hand because the message itself is examined; QFAIL leaves the test if nothing is
    // thrown.
    try {
        RequireStorableText(korean, u"CD key"_s);
        QFAIL("no error");
    } catch (const RefusedTextError &error) {
        QVERIFY2(error.message().contains(u"CD key"_s), qPrintable(error.message()));
        // Positions count from 1: the refused character is the first of the text.
        QVERIFY(error.message().contains(u"position 1"_s));
        // The text may be a password, so the message tells where the character stands and does not
        // quote it.
        QVERIFY(!error.message().contains(u"키"_s));
    }
    // 255 is the highest code allowed; an exception here would fail the test.
    RequireStorableText(QString(QChar(0xFF)), u"password"_s);
}

QTEST_GUILESS_MAIN(TestStoredText)
#include "tst_storedtext.moc"
