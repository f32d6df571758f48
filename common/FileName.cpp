/*
 * Shortens file names and folds their case by character work alone, without touching the disk.
 */
#include "common/FileName.h"

#include <QDir>

QString GetFileBaseName(const QString &path)
{
    const QString normalised = QDir::fromNativeSeparators(path);
    const QString name = normalised.mid(normalised.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name whose only dot comes first, such as ".profile", gives an empty text.
    return dot < 0 ? name : name.left(dot);
}

QString lowerAsciiLetters(QString text)
{
    for (QChar &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return text;
}
