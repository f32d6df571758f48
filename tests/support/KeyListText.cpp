/*
 * Replaces the placeholders in a single pass, so encoded output is never scanned for further
 * placeholders.
 */
#include "KeyListText.h"

#include "common/StoredText.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString withStoredTexts(quint16 storeKey, const QString &text)
{
    static const QRegularExpression placeholder(u"<(~?)([^<>]*)>"_s);
    QString result;
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(last, match.capturedStart() - last);
        const QString form = EncodeStoredText(match.captured(2), storeKey);
        // For "a<~x>b" the groups are "~" and "x", giving "a", the lower-case form, then "b".
        result += match.captured(1).isEmpty() ? form : form.toLower();
        last = match.capturedEnd();
    }
    return result + text.mid(last);
}
