#include "common/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

QString memberText(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    default: {
        // Written the way JSON writes it: wrapped in an array, then unwrapped.
        const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    }
    }
}
