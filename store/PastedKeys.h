#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// CD keys as an operator pastes them, one a line, into the console's key box or into
// rolvan-admin add-keys: the one rule both follow. Blanks and tabs around a key go and empty lines
// are skipped; a line that still holds a blank, a tab or a control character inside, or a
// character the stored form cannot hold, is refused with its line number; letter case stays as
// typed, and a key typed twice is taken once.
struct PastedKeys
{
    enum class Problem { InnerBlank, ControlCharacter, Unstorable };
    struct Refused
    {
        qsizetype line; // from 1
        QString text;   // the line as it stood, blanks around it gone
        Problem problem;
        QChar character; // the first that is refused
    };

    QStringList keys; // in the order typed
    QList<Refused> refused;

    // Lines end at LF or CR LF.
    static PastedKeys parse(QStringView text);
};
