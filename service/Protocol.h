#pragma once

#include "common/JsonText.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The messages between the client PCs and the server: one JSON object per datagram or WebSocket
// frame, its kind in "command". Replies are compact JSON whose members are all strings.
namespace Protocol {

namespace Member {
inline const QString Command = QStringLiteral("command");
inline const QString Ip = QStringLiteral("ip");
inline const QString Path = QStringLiteral("path");
inline const QString Game = QStringLiteral("game");
inline const QString Param = QStringLiteral("param");
inline const QString Process = QStringLiteral("process");
inline const QString OrgKey = QStringLiteral("orgkey");
inline const QString ExpKey = QStringLiteral("expkey");
inline const QString Id = QStringLiteral("id");
inline const QString Pass = QStringLiteral("pass");
inline const QString Info = QStringLiteral("info");
} // namespace Member

namespace Command {
inline const QString QueryCdkey = QStringLiteral("query_cdkey");
inline const QString QueryLoginId = QStringLiteral("query_loginid");
inline const QString ClearCdkey = QStringLiteral("clear_cdkey");
inline const QString Alive = QStringLiteral("alive");
inline const QString QueryCdkeyList = QStringLiteral("query_cdkey_list");
inline const QString Chat = QStringLiteral("chat");
inline const QString ChatToServer = QStringLiteral("chat_toserver");
inline const QString AckCdkey = QStringLiteral("ack_cdkey");
inline const QString NoneCdkey = QStringLiteral("none_cdkey");
inline const QString AckLoginId = QStringLiteral("ack_loginid");
inline const QString NoneLoginId = QStringLiteral("none_loginid");
} // namespace Command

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

// The reply as it may be logged: without passwords, clear CD keys and the key list.
QString loggableReply(const QString &reply);

// Received text as it may be logged: the values of "orgkey", "expkey", "pass" and "info" masked,
// everything else as it arrived, whether or not it parses (a second server's reply carries them).
QString maskSecrets(const QString &text);

} // namespace Protocol
