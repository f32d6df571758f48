/*
 * Checks the conversions a message goes through on its way in and out: bytes to text, text to
 * message, program path to kind of answer, and reply to log text and wire bytes. The functions are
 * called directly, without a running service or key file. Each _data function fills a table, and
 * the function of the same name without that ending runs once for each row. The largest table
 * covers the Korean code page of the wire, where characters it lacks are replaced and the text
 * read back differs from the text sent.
 */
#include "service/Protocol.h"
#include "service/Reply.h"
#include "service/TRecvData.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// How the server reads client messages, picks the answer and logs both.
class TestProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesFirstValueOnly_data();
    void parsesFirstValueOnly();
    void membersReadAsText_data();
    void membersReadAsText();
    void readsAMessageOnce_data();
    void readsAMessageOnce();
    void loggedMessageHasEveryMemberAndNoSecret();
    void answerFromProgramPath_data();
    void answerFromProgramPath();
    void loggableReplyHasNoSecrets();
    void wireEncoding_data();
    void wireEncoding();
    void datagramDecoding_data();
    void datagramDecoding();
};

void TestProtocol::parsesFirstValueOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command"); // null: not a message
    QTest::newRow("plain") << u"{\"command\":\"alive\"}"_s << u"alive"_s;
    QTest::newRow("blanks around") << u"  {\"command\" : \"alive\"}  "_s << u"alive"_s;
    // Parsing stops at the end of the first complete value, so whatever follows it does no harm.
    // Text in front of the object does make the message unreadable.
    QTest::newRow("text behind the object is ignored")
        << u"{\"command\":\"alive\"}garbage{"_s << u"alive"_s;
    QTest::newRow("a second object is ignored")
        << u"{\"command\":\"a\"}{\"command\":\"b\"}"_s << u"a"_s;
    QTest::newRow("not JSON") << u"hello"_s << QString();
    QTest::newRow("text before the object") << u"x{\"command\":\"alive\"}"_s << QString();
    QTest::newRow("cut off") << u"{\"command\":\"ali"_s << QString();
    // An array is valid JSON but has no named members, so it is refused like broken text.
    QTest::newRow("array, not an object") << u"[1,2]"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestProtocol::parsesFirstValueOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, command);
    const auto message = Protocol::parseMessage(text);
    // A null command marks a row that must be refused. The test has to ask isNull(), since an
    // empty but non-null command would still belong to a message.
    QCOMPARE(message.has_value(), !command.isNull());
    if (message)
        QCOMPARE(memberText(*message, u"command"_s), command);
}

void TestProtocol::membersReadAsText_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("string") << u"\"Steam\""_s << u"Steam"_s;
    QTest::newRow("integer") << u"7"_s << u"7"_s;
    QTest::newRow("negative fraction") << u"-2.5"_s << u"-2.5"_s;
    QTest::newRow("true") << u"true"_s << u"true"_s;
    QTest::newRow("false") << u"false"_s << u"false"_s;
    // A JSON null reads as empty text, the same as a member that is not there.
    QTest::newRow("null") << u"null"_s << QString();
    // Objects and arrays come back as compact JSON, so the blanks of the input are gone: { "a" : 1
    // } becomes {"a":1}.
    QTest::newRow("object") << u"{ \"a\" : 1 }"_s << u"{\"a\":1}"_s;
    QTest::newRow("array") << u"[1, \"x\"]"_s << u"[1,\"x\"]"_s;
    QTest::newRow("Korean") << u"\"스팀\""_s << u"스팀"_s;
}

void TestProtocol::membersReadAsText()
{
    QFETCH(QString, json);
    QFETCH(QString, text);
    // The row's text is put into the object as it stands, so strings in the table bring their own
    // JSON quotes.
    const auto message = Protocol::parseMessage(u"{\"param\":"_s + json + u"}"_s);
    QVERIFY(message);
    QCOMPARE(memberText(*message, u"param"_s), text);
    QCOMPARE(memberText(*message, u"missing"_s), QString());
    // Member names are matched exactly; PARAM does not find param.
    QCOMPARE(memberText(*message, u"PARAM"_s), QString());
}

void TestProtocol::readsAMessageOnce_data()
{
    using Endpoint = ServiceStatus::Endpoint;
    QTest::addColumn<Endpoint>("transport");
    QTest::addColumn<QString>("text");
    // command, ip, path, game, param, process; empty: not a message
    QTest::addColumn<QStringList>("members");
    QTest::newRow("every member")
        << Endpoint::Udp
        << uR"({"command":"query_cdkey","ip":"10.0.0.2","path":"C:\\D2\\Diablo II.exe","game":"Steam","param":"p","process":"x.exe"})"_s
        << QStringList{u"query_cdkey"_s, u"10.0.0.2"_s, u"C:\\D2\\Diablo II.exe"_s,
                       u"Steam"_s,       u"p"_s,        u"x.exe"_s};
    // A message always gives six entries here, with {} for a member it lacks. Only an empty list
    // means that the text is not a message.
    QTest::newRow("missing members are empty")
        << Endpoint::Multicast << uR"({"command":"alive","ip":"10.0.0.2"})"_s
        << QStringList{u"alive"_s, u"10.0.0.2"_s, {}, {}, {}, {}};
    // The expected values follow the column's order, not the order in the text: path null becomes
    // empty, game true becomes "true", param 7 becomes "7", and process keeps its JSON form.
    QTest::newRow("members other than strings as their JSON text")
        << Endpoint::WebSocket
        << uR"({"command":"query_cdkey","ip":"10.0.0.2","path":null,"param":7,"process":{"pid":1},"game":true})"_s
        << QStringList{u"query_cdkey"_s, u"10.0.0.2"_s, {}, u"true"_s, u"7"_s, u"{\"pid\":1}"_s};
    // This is still a message, only one in which no known member was found, so six empty texts are
    // expected and not an empty list.
    QTest::newRow("names are case-sensitive")
        << Endpoint::Udp << uR"({"COMMAND":"alive","Ip":"10.0.0.2"})"_s
        << QStringList{{}, {}, {}, {}, {}, {}};
    // The second object names another PC; its ip must not replace the first one.
    QTest::newRow("text behind the object is ignored")
        << Endpoint::Udp << uR"({"command":"alive","ip":"10.0.0.2"} {"ip":"10.0.0.3"})"_s
        << QStringList{u"alive"_s, u"10.0.0.2"_s, {}, {}, {}, {}};
    QTest::newRow("not JSON") << Endpoint::Udp << u"query_cdkey 10.0.0.2"_s << QStringList();
    QTest::newRow("an array") << Endpoint::Udp << u"[{\"command\":\"alive\"}]"_s << QStringList();
    QTest::newRow("empty") << Endpoint::WebSocket << QString() << QStringList();
}

void TestProtocol::readsAMessageOnce()
{
    QFETCH(ServiceStatus::Endpoint, transport);
    QFETCH(QString, text);
    QFETCH(QStringList, members);
    const std::optional<TRecvData> message = TRecvData::read(transport, text);
    QCOMPARE(message.has_value(), !members.isEmpty());
    if (!message)
        return;
    QCOMPARE((QStringList{message->command, message->ip, message->path, message->game,
                          message->param, message->process}),
             members);
    QCOMPARE(message->Type_, transport);
    // The text stays as it came, for the log.
    QCOMPARE(message->Datas, text);
}

void TestProtocol::loggedMessageHasEveryMemberAndNoSecret()
{
    // The input has its members out of order, a blank after a comma and text behind the object, so
    // the log text cannot simply be a copy of it.
    const std::optional<TRecvData> message = TRecvData::read(
        ServiceStatus::Endpoint::Udp,
        uR"({"ip":"10.0.0.2", "orgkey":"K1","command":"ack_cdkey","pass":"P","x":[1, 2]} tail)"_s);
    QVERIFY(message);
    // Members appear sorted by name and compact. Secrets keep their name and show *** as value,
    // members the server does not know, such as x, are kept, and the tail is dropped.
    QCOMPARE(message->loggable(),
             uR"({"command":"ack_cdkey","ip":"10.0.0.2","orgkey":"***","pass":"***","x":[1,2]})"_s);
}

void TestProtocol::answerFromProgramPath_data()
{
    using Protocol::Answer;
    QTest::addColumn<QString>("path");
    QTest::addColumn<Answer>("answer");
    // Only the file name decides, without regard to case; the folders in front of it do not
    // matter.
    QTest::newRow("Diablo II") << u"C:\\Games\\Diablo II\\Diablo II.exe"_s << Answer::DiabloPair;
    QTest::newRow("upper case") << u"C:\\GAMES\\DIABLO II.EXE"_s << Answer::DiabloPair;
    // The drive's colon ends the folder part as a backslash does, which leaves "Diablo II.exe".
    QTest::newRow("drive only") << u"D:Diablo II.exe"_s << Answer::DiabloPair;
    QTest::newRow("bare file name") << u"Diablo II.exe"_s << Answer::DiabloPair;
    // Without a backslash the folders stay part of the name, so it matches no known program and
    // the client is offered an account.
    QTest::newRow("forward slashes do not separate")
        << u"C:/Games/Diablo II/Diablo II.exe"_s << Answer::Account;
    QTest::newRow("Warcraft III") << u"C:\\WC3\\Warcraft III.exe"_s << Answer::WarcraftPair;
    QTest::newRow("Frozen Throne") << u"C:\\WC3\\Frozen Throne.exe"_s << Answer::WarcraftPair;
    QTest::newRow("launcher") << u"C:\\WC3\\Warcraft III Launcher.exe"_s << Answer::WarcraftPair;
    QTest::newRow("other program") << u"C:\\Steam\\steam.exe"_s << Answer::Account;
    QTest::newRow("empty") << QString() << Answer::Account;
    // The whole file name has to match. If its beginning were enough, this backup file would be
    // given a key pair.
    QTest::newRow("near miss") << u"C:\\Diablo II.exe.bak"_s << Answer::Account;
}

void TestProtocol::answerFromProgramPath()
{
    QFETCH(QString, path);
    QFETCH(Protocol::Answer, answer);
    QCOMPARE(Protocol::chooseAnswer(path), answer);
}

void TestProtocol::loggableReplyHasNoSecrets()
{
    const QString reply =
        uR"({"command":"ack_cdkey","ip":"10.0.0.2","orgkey":"K1","expkey":"K2","pass":"P","info":"{}","id":"user"})"_s;
    // Unlike a received message, where secrets are masked, a reply's log text leaves out orgkey,
    // expkey, pass and info altogether. The account's id stays, so the log shows which account
    // went out.
    const QString loggable = uR"({"command":"ack_cdkey","id":"user","ip":"10.0.0.2"})"_s;
    QCOMPARE(Protocol::loggableReply(reply), loggable);
    // A reply the server makes is logged the same without being read again; it goes on the wire
    // whole.
    const Reply made{*Protocol::parseMessage(reply), u"10.0.0.2"_s, ServiceStatus::Endpoint::Udp};
    QCOMPARE(made.loggable(), loggable);
    // QJsonObject keeps its members sorted by name, hence the order here differs from that of the
    // text above.
    QCOMPARE(
        made.text(),
        uR"({"command":"ack_cdkey","expkey":"K2","id":"user","info":"{}","ip":"10.0.0.2","orgkey":"K1","pass":"P"})"_s);
}

void TestProtocol::wireEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // What the receiver sees after decoding; it differs from text wherever a character had to be
    // replaced.
    QTest::addColumn<QString>("readBack");
    QTest::newRow("ASCII") << u"{\"game\":\"Steam\"}"_s << QByteArray(R"({"game":"Steam"})")
                           << u"{\"game\":\"Steam\"}"_s;
    // Three syllables make six bytes; the first, 테, is C5 D7.
    QTest::newRow("Korean, two bytes a syllable")
        << u"테스트"_s << QByteArray("\xC5\xD7\xBD\xBA\xC6\xAE") << u"테스트"_s;
    // The euro sign has a pair of its own, A2 E6, and survives. The Thai letter has none and
    // becomes a single '?'.
    QTest::newRow("outside the code page")
        << u"a\u20AC\u0E01b"_s << QByteArray("a\xA2\xE6?b") << u"a\u20AC?b"_s;
    // Such invisible characters must not simply disappear: five characters go in and five bytes
    // come out.
    QTest::newRow("zero-width space and byte-order mark become '?' too")
        << u"a\u200Bb\uFEFFc"_s << QByteArray("a?b?c") << u"a?b?c"_s;
    // Those Unicode calls default ignorable that the code page lacks.
    QString ignorable;
    // U+115F and U+FFA0 are ignorable too but have a look-alike in the code page, so they are not
    // listed here and stand in the half-width row below.
    for (const auto &[first, last] : {std::pair{0x034F, 0x034F},
                                      {0x061C, 0x061C},
                                      {0x1160, 0x1160},
                                      {0x17B4, 0x17B5},
                                      {0x180B, 0x180F},
                                      {0x200B, 0x200F},
                                      {0x202A, 0x202E},
                                      {0x2060, 0x206F},
                                      {0xFE00, 0xFE0F},
                                      {0xFEFF, 0xFEFF},
                                      {0xFFF0, 0xFFF8}}) {
        for (int c = first; c <= last; ++c)
            ignorable += QChar(c);
    }
    // The ranges hold 1+1+1+2+5+5+5+16+16+1+9 = 62 characters, one '?' for each. Changing a range
    // means changing both counts.
    QTest::newRow("every default-ignorable character becomes '?'")
        << ignorable << QByteArray(62, '?') << QString(62, u'?');
    // Where the code page lacks a character, Windows writes a look-alike if it has one.
    QTest::newRow("best fit: Latin letters with marks")
        << u"ÀÉçñ"_s << QByteArray("AEcn") << u"AEcn"_s;
    QTest::newRow("best fit: the broken bar") << u"a¦b"_s << QByteArray("a|b") << u"a|b"_s;
    // Several characters share one pair of bytes, so reading back gives the code page's own
    // letter: U+FFA1 and U+1100 both return as ㄱ, U+FFA0 and U+115F both as U+3164.
    QTest::newRow("best fit: half-width and decomposed Hangul letters, the fillers")
        << u"\uFFA1\u1100\uFFA0\u115F"_s << QByteArray("\xA4\xA1\xA4\xA1\xA4\xD4\xA4\xD4")
        << u"ㄱㄱ\u3164\u3164"_s;
    // The question marks in the text must not be mistaken for characters that failed to convert;
    // the letter between them still gets its look-alike A.
    QTest::newRow("a literal question mark stays one")
        << u"?\u00C0?"_s << QByteArray("?A?") << u"?A?"_s;
    // Each of the two characters takes a surrogate pair in UTF-16, so 2 + 2 units become four '?'.
    QTest::newRow("beyond 16 bits, one '?' a UTF-16 unit, as Windows writes it")
        << u"a\U0001F600\U000E0001b"_s << QByteArray("a????b") << u"a????b"_s;
    // Half of a surrogate pair is one unit without a partner and gives one '?'. It is added as a
    // QChar because a string literal cannot hold it.
    QTest::newRow("a lone surrogate at the end")
        << u"a"_s + QChar(0xD83D) << QByteArray("a?") << u"a?"_s;
}

void TestProtocol::wireEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);
    QCOMPARE(Protocol::encodeForWire(text), bytes);
    // Decoding starts from the table's bytes, not from the encoder's result, so both directions
    // are held to the same fixed values.
    QCOMPARE(Protocol::decodeDatagram(bytes), readBack);
}

void TestProtocol::datagramDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // C5 begins a two-byte character. When the datagram ends there, the lone byte becomes one
    // U+FFFD and the text before it is kept.
    QTest::newRow("a lead byte alone at the end") << QByteArray("ab\xC5") << u"ab\uFFFD"_s;
    // Only the lead byte is replaced. The blank after it is not swallowed as a second half but
    // read as a character of its own.
    QTest::newRow("a lead byte before a byte that cannot follow it")
        << QByteArray("\xC5 z") << u"\uFFFD z"_s;
    // The counterpart to the first row: a last byte that completes a pair must not be taken for
    // one cut off.
    QTest::newRow("a whole pair at the end") << QByteArray("ab\xC5\xD7") << u"ab\uD14C"_s;
}

void TestProtocol::datagramDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Protocol::decodeDatagram(bytes), text);
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
