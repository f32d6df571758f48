#include "store/PastedKeys.h"

#include "common/StoredText.h"

#include <QSet>

#include <optional>

namespace {

std::optional<std::pair<PastedKeys::Problem, QChar>> problemOf(QStringView key)
{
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

} // namespace

PastedKeys PastedKeys::parse(QStringView text)
{
    PastedKeys pasted;
    QSet<QString> taken;
    qsizetype number = 0;
    for (const QStringView line : text.tokenize(u'\n')) {
        ++number;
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
