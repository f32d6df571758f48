/*
 * Turns message text into JSON objects and back, converts it to and from the wire encoding, and
 * prepares it for the log. Received text is masked by pattern, because it may not parse, whereas
 * replies are parsed and lose their secret members outright. The functions keep no state between
 * calls.
 */
#include "service/Protocol.h"

#include "common/FileName.h"
#include "common/TextEncoding.h"

#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Protocol {

std::optional<QJsonObject> parseMessage(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The error offset counts UTF-8 bytes, so the cut is made on the byte array and not on the
    // QString. For {"a":1}xyz the second parse sees only {"a":1}.
    if (error.error == QJsonParseError::GarbageAtEnd)
        document = QJsonDocument::fromJson(bytes.left(error.offset), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString programFileName(const QString &path)
{
    // Without a separator both searches give -1, and mid(0) keeps the whole text. C:\Games\Diablo
    // II.exe is cut after its last backslash and becomes "diablo ii.exe".
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u':'));
    return lowerAsciiLetters(path.mid(cut + 1));
}

Answer chooseAnswer(const QString &path)
{
    const QString name = programFileName(path);
    if (name == u"diablo ii.exe")
        return Answer::DiabloPair;
    if (name == u"warcraft iii.exe" || name == u"frozen throne.exe"
        || name == u"warcraft iii launcher.exe")
        return Answer::WarcraftPair;
    return Answer::Account;
}

QString compactJson(const QJsonObject &message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QByteArray encodeForWire(const QString &text)
{
    return encodeCp949(text);
}

QString decodeDatagram(QByteArrayView bytes)
{
    return decodeCp949(bytes);
}

namespace {

QString cutForLog(QString text)
{
    if (text.size() <= LoggedChars)
        return text;
    const qsizetype cut = text.size() - LoggedChars;
    // A text of 600 characters keeps 512 and ends in "... (88 more characters)".
    text.truncate(LoggedChars);
    return text + u"... (%1 more characters)"_s.arg(cut);
}

} // namespace

QString maskSecrets(const QString &text)
{
    // A member name, its colon and its value: a string (escapes included, maybe cut short) or a
    // bare number or word.
    static const QRegularExpression secret(
        uR"re(("(?:orgkey|expkey|pass|info)"\s*:\s*)(?:"(?:[^"\\]|\\.)*"?|[^,}\s]+))re"_s);
    QString masked = text;
    // The name and colon are kept through \1, so "pass":"abc" becomes "pass":"***". Cutting comes
    // afterwards, so the count of left-out characters refers to the masked text.
    masked.replace(secret, uR"(\1"***")"_s);
    return cutForLog(masked);
}

QString loggableReply(QJsonObject reply)
{
    for (const QString &secret : {Member::Pass, Member::OrgKey, Member::ExpKey, Member::Info})
        reply.remove(secret);
    return compactJson(reply);
}

QString loggableReply(const QString &reply)
{
    const std::optional<QJsonObject> message = parseMessage(reply);
    return message ? loggableReply(*message) : QString();
}

} // namespace Protocol
