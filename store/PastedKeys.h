#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class CdKeys;

// CD keys as an operator pastes them, one a line, into the console's key box or into
// rolvan-admin add-keys: the one rule both follow. Blanks and tabs around a key go and empty lines
// are skipped; a line that still holds a blank, a tab or a control character inside, or a
// character the stored form cannot hold, is refused with its line number; letter case stays as
// typed, and a key typed twice is taken once.
struct PastedKeys
{
    // QCoreApplication::translate, for a front end that shows its texts translated.
    using Translate = QString (*)(const char *context, const char *sourceText,
                                  const char *disambiguation, int n);

    enum class Problem { InnerBlank, ControlCharacter, Unstorable };
    struct Refused
    {
        qsizetype line; // from 1
        QString text;   // the line as it stood, blanks around it gone
        Problem problem;
        QChar character; // the first that is refused

        // What is refused and why, in English, or put into the operator's language by
        // `translate` (the console's): the store itself never translates.
        QString message(Translate translate = nullptr) const;
    };

    QStringList keys; // in the order typed
    QList<Refused> refused;

    // Lines end at LF or CR LF.
    static PastedKeys parse(QStringView text);
};

// What adding pasted keys to a pool did.
struct AddedKeys
{
    int added = 0;  // keys new to the pool
    int listed = 0; // keys the pool had already
    QList<PastedKeys::Refused> refused;
};

// Adds the keys pasted in `text` to the pool, the rule of every front end: the good ones are saved
// in one commit (CdKeys::addKeys), the refused lines are given back. Throws Error, saving nothing,
// when the file cannot be written.
AddedKeys addPastedKeys(CdKeys &cdKeys, const QString &gameType, QStringView text);
