#pragma once

#include <QJsonObject>
#include <QString>

// A member as text: a string as it is, a number, true, false, an object or an array as its JSON
// text, null or a missing member as the empty text.
QString memberText(const QJsonObject &object, const QString &name);
