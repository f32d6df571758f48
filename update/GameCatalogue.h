#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The games of the maker's catalogue, as the console's two game lists show them.
struct GameLists
{
    QStringList cdkeyGames;   // "Cdkey Game List": games served with CD key pairs
    QStringList accountGames; // "AutoLogin Game List": account games, named as in List.ini
    // For each of cdkeyGames, the base game type of the pairs it is served: "Diablo2" or
    // "WarCraft3".
    QStringList cdkeyPairs;
};

// Where the server keeps the catalogue it last downloaded: "game.json" in `folder`.
QString gameCatalogueFile(const QString &folder);

// The catalogue file's text: UTF-8 or UTF-16 when it starts with their byte-order mark, else the
// Korean ANSI code page.
QString decodeCatalogue(const QByteArray &bytes);

// The lists that a catalogue file (the bytes of "game.json") gives for a PC type: each game whose
// "cdkey" reads as the text "true", in catalogue order, logged as it is taken; for the PC type
// "test" five streaming services follow the account games. A catalogue that is not JSON or has no
// "list" gives empty lists.
GameLists readGameCatalogue(const QByteArray &bytes, const QString &pcType);
