#include "store/KeyList.h"

#include "common/StoredText.h"
#include "store/Settings.h"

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
