#include "store/KeyList.h"

#include "common/StoredText.h"
#include "store/CdKeys.h"
#include "store/Settings.h"

#include <algorithm>

const QString KeyList::UseCdkey = QStringLiteral("UseCdkey");
const QString KeyList::IdUseTime = QStringLiteral("ID_UseTime");
const QString KeyList::LastUseMark = QStringLiteral("LastUseCdkey");

KeyList::KeyList(const QString &path, Settings &settings)
    : m_file(path)
    , m_settings(settings)
{}

KeyList::Codec KeyList::codec()
{
    return {m_settings.Get_StoreKey()};
}

QString KeyList::Codec::encode(const QString &clearText) const
{
    return EncodeStoredText(clearText, storeKey);
}

QString KeyList::Codec::decode(const QString &storedText) const
{
    return DecodeStoredText(storedText, storeKey);
}

void KeyList::transaction(const std::function<void()> &work)
{
    // Without the file every operation does nothing, and no lock file should appear for that.
    if (!m_file.exists()) {
        work();
        return;
    }
    m_file.update([&](IniDocument &) { work(); });
}

bool KeyList::isAccountPool(const IniDocument &doc, const QString &section)
{
    const auto is = [&](const QString &name) {
        return section.compare(name, Qt::CaseInsensitive) == 0;
    };
    if (std::any_of(CdKeys::GameTypes.cbegin(), CdKeys::GameTypes.cend(), is) || is(UseCdkey)
        || is(IdUseTime) || section.contains(LastUseMark, Qt::CaseInsensitive))
        return false;
    const QString use = holderSection(QString());
    return !(section.size() > use.size() && section.startsWith(use, Qt::CaseInsensitive)
             && doc.hasSection(section.mid(use.size())));
}

bool KeyList::sweepIp(IniDocument &doc, const QString &ip, bool alsoNamedByIp)
{
    bool released = false;
    const QStringList sections = doc.sectionNames();
    for (auto section = sections.crbegin(); section != sections.crend(); ++section) {
        if (section->contains(LastUseMark))
            continue;
        const QList<IniDocument::Entry> entries = doc.entries(*section);
        for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
            if (entry->second == ip) {
                doc.removeEntry(*section, entry->first);
                released = true;
            } else if (alsoNamedByIp && entry->first == ip) {
                doc.removeEntry(*section, entry->first);
            }
        }
    }
    return released;
}
