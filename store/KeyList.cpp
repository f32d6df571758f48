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
        released = removeEntriesValued(doc, *section, ip) || released;
        if (alsoNamedByIp)
            doc.removeEntry(*section, ip);
    }
    return released;
}

bool KeyList::removeEntriesValued(IniDocument &doc, const QString &section, const QString &value)
{
    // Only the few sections that hold the value are walked: pools of any size cost nothing.
    if (!doc.holdsValue(section, value))
        return false;
    QStringList names;
    doc.forEachEntry(section, [&](const QString &name, const QString &entryValue) {
        if (entryValue == value)
            names.append(name);
        return true;
    });
    for (const QString &name : names)
        doc.removeEntry(section, name);
    return true;
}
