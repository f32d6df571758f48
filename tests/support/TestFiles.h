#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers for tests that work on real files in a temporary folder.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
