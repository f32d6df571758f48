/*
 * Turns the catalogue's bytes into the two game lists. The bytes are decoded by their byte-order
 * mark, parsed as JSON and filtered by "cdkey"; the program file's name then decides which list a
 * game joins.
 */
#include "update/GameCatalogue.h"

#include "common/FileName.h"
#include "common/JsonText.h"
#include "common/Log.h"
#include "common/TextEncoding.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

// The program files of the games that are served with CD keys, with the base game type of their
// pairs; every other game is an account game.
const QHash<QString, QString> CdkeyPrograms = {{u"warcraft iii.exe"_s, u"WarCraft3"_s},
                                               {u"frozen throne.exe"_s, u"WarCraft3"_s},
                                               {u"warcraft iii launcher.exe"_s, u"WarCraft3"_s},
                                               {u"diablo ii.exe"_s, u"Diablo2"_s}};

const QStringList TestServices = {u"넷플릭스"_s, u"웨이브"_s, u"티빙"_s, u"왓챠"_s,
                                  u"디즈니플러스"_s};

} // namespace

QString gameCatalogueFile(const QString &folder)
{
    return QDir(folder).filePath(u"game.json"_s);
}

QString decodeCatalogue(const QByteArray &bytes)
{
    const auto decodeAs = [&bytes](QStringConverter::Encoding encoding) {
        QStringDecoder decoder(encoding); // drops the byte-order mark
        return QString(decoder(bytes));
    };
    // The marks are tested first because a file without one gives no sign of its encoding and
    // falls through to CP949.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeAs(QStringConverter::Utf8);
    if (bytes.startsWith("\xFF\xFE"))
        return decodeAs(QStringConverter::Utf16LE);
    if (bytes.startsWith("\xFE\xFF"))
        return decodeAs(QStringConverter::Utf16BE);
    return decodeCp949(bytes);
}

GameLists readGameCatalogue(const QByteArray &bytes, const QString &pcType)
{
    // Whatever the file's encoding was, the parser needs UTF-8, hence the second conversion.
    const QJsonDocument catalogue = QJsonDocument::fromJson(decodeCatalogue(bytes).toUtf8());
    GameLists lists;
    for (const QJsonValue element : catalogue.object().value(u"list"_s).toArray()) {
        const QJsonObject game = element.toObject();
        const QString cdkey = memberText(game, u"cdkey"_s);
        if (cdkey != u"true"_s)
            continue;
        DebugLog(QString::fromUtf8(QJsonDocument(game).toJson(QJsonDocument::Compact)));
        const QString name = memberText(game, u"name"_s);
        const QString exe = memberText(game, u"exe"_s);
        DebugLog(u"%1, %2, %3"_s.arg(name, cdkey, exe));
        // The table's keys are in lower case, so the name is lowered before the lookup. A program
        // that is not in the table yields an empty text, which makes the game an account game.
        if (const QString pair = CdkeyPrograms.value(lowerAsciiLetters(exe)); !pair.isEmpty()) {
            // Name and pair are appended together, so the same index in both lists means the same
            // game.
            lists.cdkeyGames.append(name);
            lists.cdkeyPairs.append(pair);
        } else {
            lists.accountGames.append(name);
        }
    }
    // Stands outside the loop, so the services are added even when the catalogue gave no games.
    if (pcType == u"test"_s)
        lists.accountGames.append(TestServices);
    return lists;
}
