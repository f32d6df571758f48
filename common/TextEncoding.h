#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The cafe's PCs speak the Korean ANSI code page (CP949) in datagrams, and files written by older
// installations use it too. Files this program writes are UTF-8.

QString decodeCp949(QByteArrayView bytes);
QByteArray encodeCp949(QStringView text);

// UTF-8 (a byte-order mark is dropped) when the bytes are valid UTF-8, CP949 otherwise.
QString decodeUtf8OrCp949(QByteArrayView bytes);
