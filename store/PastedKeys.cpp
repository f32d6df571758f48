/*
 * Turns pasted text into a list of good keys and a list of refused lines, and adds the good ones
 * to a pool. parse() judges each line by problemOf() and touches no file; addPastedKeys() passes
 * its result on to CdKeys. A refusal carries only its kind and character, and message() words it
 * when it is shown.
 */
#include "store/PastedKeys.h"

#include "common/StoredText.h"
#include "store/CdKeys.h"

#include <QSet>

#include <optional>

namespace {

std::optional<std::pair<PastedKeys::Problem, QChar>> problemOf(QStringView key)
{
    // Blanks come first because a tab is also a control character and is to be reported as a
    // blank.
    for (const QChar c : key) {
        if (c.isSpace())
            return std::pair{PastedKeys::Problem::InnerBlank, c};
        if (c.category() == QChar::Other_Control)
            return std::pair{PastedKeys::Problem::ControlCharacter, c};
    }
    if (const qsizetype at = UnstorableCharacterAt(key); at >= 0)
        return std::pair{PastedKeys::Problem::Unstorable, key[at]};
    return std::nullopt;
}

// The context of the refusals' translations.
constexpr char TranslationContext[] = "PastedKeys";

} // namespace

PastedKeys PastedKeys::parse(QStringView text)
{
    PastedKeys pasted;
    QSet<QString> taken;
    qsizetype number = 0;
    for (const QStringView line : text.tokenize(u'\n')) {
        // Counted before empty lines are skipped, so that the number matches the pasted text: in
        // "A", "", "B C" the refused line is 3.
        ++number;
        // This also takes off the CR that a CR LF line end leaves behind.
        const QStringView key = line.trimmed();
        if (key.isEmpty())
            continue;
        if (const auto problem = problemOf(key)) {
            pasted.refused.append({number, key.toString(), problem->first, problem->second});
            continue;
        }
        if (const QString typed = key.toString(); !taken.contains(typed)) {
            taken.insert(typed);
            pasted.keys.append(typed);
        }
    }
    return pasted;
}

QString PastedKeys::Refused::message(Translate translate) const
{
    const auto words = [translate](const char *english) {
        return translate ? translate(TranslationContext, english, nullptr, -1)
                         : QString::fromUtf8(english);
    };
    switch (problem) {
    case Problem::InnerBlank:
        return words(
                   QT_TRANSLATE_NOOP("PastedKeys", "line %1: \"%2\" holds a blank or a tab inside"))
            .arg(line)
            .arg(text);
    case Problem::ControlCharacter:
        return words(QT_TRANSLATE_NOOP("PastedKeys", "line %1 holds a control character"))
            .arg(line);
    case Problem::Unstorable:
        break;
    }
    return words(QT_TRANSLATE_NOOP("PastedKeys", "line %1: \"%2\" cannot be stored"))
        .arg(line)
        .arg(character);
}

AddedKeys addPastedKeys(CdKeys &cdKeys, const QString &gameType, QStringView text)
{
    const PastedKeys pasted = PastedKeys::parse(text);
    const int added = pasted.keys.isEmpty() ? 0 : cdKeys.addKeys(gameType, pasted.keys);
    // Good keys that were not added were in the pool already: 5 keys with 3 added give 2 listed.
    // Repeats within the paste are gone by now and count in neither.
    return {added, int(pasted.keys.size()) - added, pasted.refused};
}
