#pragma once

#include "common/JsonText.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

using Qt::StringLiterals::operator""_s;

// The messages between the client PCs and the server: one JSON object per datagram or WebSocket
// frame, its kind in "command". Replies are compact JSON whose members are all strings.
namespace Protocol {

namespace Member {
inline const QString Command = u"command"_s;
inline const QString Ip = u"ip"_s;
inline const QString Path = u"path"_s;
inline const QString Game = u"game"_s;
inline const QString Param = u"param"_s;
inline const QString Process = u"process"_s;
inline const QString OrgKey = u"orgkey"_s;
inline const QString ExpKey = u"expkey"_s;
inline const QString Id = u"id"_s;
inline const QString Pass = u"pass"_s;
inline const QString Info = u"info"_s;
} // namespace Member

namespace Command {
inline const QString QueryCdkey = u"query_cdkey"_s;
inline const QString QueryLoginId = u"query_loginid"_s;
inline const QString ClearCdkey = u"clear_cdkey"_s;
inline const QString Alive = u"alive"_s;
inline const QString QueryCdkeyList = u"query_cdkey_list"_s;
inline const QString Chat = u"chat"_s;
inline const QString ChatToServer = u"chat_toserver"_s;
inline const QString AckCdkey = u"ack_cdkey"_s;
inline const QString NoneCdkey = u"none_cdkey"_s;
inline const QString AckLoginId = u"ack_loginid"_s;
inline const QString NoneLoginId = u"none_loginid"_s;
} // namespace Command

// The commands a client sends.
inline const QStringList ClientCommands{Command::QueryCdkey, Command::QueryLoginId,
                                        Command::ClearCdkey, Command::Alive,
                                        Command::QueryCdkeyList};

// The first JSON value at the start of the text; whatever follows it is ignored. Empty when the
// text does not begin with a JSON object.
std::optional<QJsonObject> parseMessage(const QString &text);

// The file name of a Windows path (after the last "\" or ":"), ASCII letters in lower case.
QString programFileName(const QString &path);

// What a query is answered with, decided by the program the client is about to start.
enum class Answer { DiabloPair, WarcraftPair, Account };
Answer chooseAnswer(const QString &path);

QString compactJson(const QJsonObject &message);

// Datagrams both ways and the payload of WebSocket replies are in the Korean ANSI code page
// (CP949); characters it cannot hold become "?". WebSocket requests arrive as UTF-8 text.
QByteArray encodeForWire(const QString &text);
QString decodeDatagram(QByteArrayView bytes);

// A reply echoes at most this many characters of each member it copies from the request: a
// Windows path is at most 260 (MAX_PATH) and the clients' other members are words. A request
// padded to the size of a datagram so draws no reply of that size to every PC.
constexpr qsizetype EchoedChars = 260;

// The log shows at most this many characters of a received message; the rest is counted. One
// PC's padded datagrams must not fill the log faster than its short ones. A reply needs no cut:
// it echoes only so much of a request.
constexpr qsizetype LoggedChars = 512;

// The reply as it may be logged, still a JSON object: without passwords, clear CD keys and the
// key list.
QString loggableReply(QJsonObject reply);
// The same of a reply's text; empty when the text is no JSON object.
QString loggableReply(const QString &reply);

// Received text as it may be logged: the values of "orgkey", "expkey", "pass" and "info" masked,
// everything else as it arrived, whether or not it parses (a second server's reply carries them),
// cut to LoggedChars.
QString maskSecrets(const QString &text);

} // namespace Protocol
