#pragma once

#include <QString>

// List.ini text for fixtures with keys, IDs and passwords in clear: "<text>" stands for the
// stored form of text under `storeKey`, "<~text>" for that form in lower case.
QString withStoredTexts(quint16 storeKey, const QString &text);
