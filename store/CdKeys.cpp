#include "store/CdKeys.h"

#include "common/Log.h"
#include "common/StoredText.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QRandomGenerator>

const QStringList CdKeys::GameTypes = {QStringLiteral("Diablo2"), QStringLiteral("Diablo2_Exp"),
                                       QStringLiteral("WarCraft3"),
                                       QStringLiteral("WarCraft3_Exp")};

CdKeys::CdKeys(KeyList &list, QObject *parent)
    : QObject(parent)
    , m_list(list)
{}

bool CdKeys::Check_Use_Cdkey(const QString &cdkey_)
{
    return Get_UseCdkey_Ip(cdkey_).isEmpty();
}

QStringList CdKeys::candidates(const QString &gameType, const IniDocument &list,
                               const QStringList &names)
{
    QStringList result;
    for (const QString &name : names) {
        // A name shorter than one stored character decodes to nothing and can serve no client.
        if (name.size() >= 2 && list.boolValue(gameType, name, false)
            && list.value(KeyList::UseCdkey, name).isEmpty())
            result.append(name);
    }
    return result;
}

bool CdKeys::Check_FullUse_Cekey(const QString &name_, const IniDocument &list,
                                 const QStringList &names)
{
    return candidates(name_, list, names).isEmpty();
}

QString CdKeys::Get_Cdkey(const QString &name_)
{
    DebugLog(QStringLiteral("%1, %2").arg(u"Get_Cdkey", name_));
    if (!m_list.file().exists())
        return {};
    const IniDocument &list = m_list.file().document();
    const QStringList names = list.entryNames(name_);
    DebugLog(QStringLiteral("%1, %2, %3").arg(u"Get_Cdkey", name_).arg(names.size()));

    const QStringList free = candidates(name_, list, names);
    if (free.isEmpty())
        return {};
    // Drawing among the free keys only is as uniform as drawing among all and retrying, and it
    // always ends.
    const bool random = m_list.settings().Get_RandomKey();
    const QString &picked =
        random ? free.at(QRandomGenerator::global()->bounded(free.size())) : free.front();
    const QString key = m_list.codec().decode(picked);
    DebugLog(QStringLiteral("Get_Cdkey"));
    return key;
}

void CdKeys::Set_Cdkey(const QString &name_, const QString &cdkey_, const QString &ip_)
{
    if (!m_list.file().exists())
        return;
    m_list.file().update([&](IniDocument &doc) {
        doc.setValue(KeyList::UseCdkey, cdkey_, ip_);
        const QString lastUse = KeyList::lastUseSection(name_);
        doc.removeSection(lastUse);
        doc.setValue(lastUse, cdkey_, ip_);
    });
    Q_EMIT cdKeysChanged();
}

bool CdKeys::Clear_Cdkey(const QString &ip_)
{
    if (!m_list.file().exists())
        return false;
    bool released = false;
    m_list.file().update([&](IniDocument &doc) {
        const QList<IniDocument::Entry> holders = doc.entries(KeyList::UseCdkey);
        for (auto it = holders.crbegin(); it != holders.crend(); ++it) {
            if (it->second == ip_)
                released = doc.removeEntry(KeyList::UseCdkey, it->first) || released;
        }
    });
    return released;
}

void CdKeys::Clear_All_Key(const QString &ip_)
{
    if (Clear_Cdkey(ip_))
        Q_EMIT cdKeysChanged();
}

QString CdKeys::Get_UseCdkey_Ip(const QString &cdkey_)
{
    if (!m_list.file().exists())
        return {};
    return m_list.file().document().value(KeyList::UseCdkey, cdkey_);
}

bool CdKeys::Clear_TimeOut_IP(IniDocument &CDKeyIni_, const QString &ip_)
{
    return KeyList::sweepIp(CDKeyIni_, ip_, false);
}

QList<CdKeys::Row> CdKeys::rows(const QString &gameType)
{
    QList<Row> result;
    if (!m_list.file().exists())
        return result;
    const IniDocument &list = m_list.file().document();
    const KeyList::Codec codec = m_list.codec();
    for (const QString &name : list.entryNames(gameType)) {
        result.append({codec.decode(name), list.boolValue(gameType, name, false),
                       list.value(KeyList::UseCdkey, name)});
    }
    return result;
}

int CdKeys::addKeys(const QString &gameType, const QStringList &clearKeys)
{
    for (const QString &key : clearKeys)
        RequireStorableText(key, QStringLiteral("CD key"));
    int added = 0;
    const KeyList::Codec codec = m_list.codec();
    m_list.file().update([&](IniDocument &doc) {
        for (const QString &key : clearKeys) {
            if (key.trimmed().isEmpty())
                continue;
            const QString stored = codec.encode(key);
            if (!doc.hasEntry(gameType, stored)) {
                doc.setValue(gameType, stored, QStringLiteral("1"));
                ++added;
            }
        }
    });
    if (added > 0)
        Q_EMIT cdKeysChanged();
    return added;
}

void CdKeys::setKeyEnabled(const QString &gameType, const QString &clearKey, bool enabled)
{
    setKeysEnabled(gameType, {{clearKey, enabled}});
}

void CdKeys::setKeysEnabled(const QString &gameType,
                            const QList<std::pair<QString, bool>> &clearKeys)
{
    for (const auto &[key, enabled] : clearKeys)
        RequireStorableText(key, QStringLiteral("CD key"));
    const KeyList::Codec codec = m_list.codec();
    m_list.file().update([&](IniDocument &doc) {
        for (const auto &[key, enabled] : clearKeys)
            doc.setValue(gameType, codec.encode(key),
                         enabled ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

void CdKeys::deleteKeys(const QString &gameType, const QStringList &clearKeys)
{
    if (!m_list.file().exists())
        return;
    bool deleted = false;
    const KeyList::Codec codec = m_list.codec();
    m_list.file().update([&](IniDocument &doc) {
        for (const QString &key : clearKeys)
            deleted = doc.removeEntry(gameType, codec.encode(key)) || deleted;
    });
    if (deleted)
        Q_EMIT cdKeysChanged();
}

void CdKeys::resetKey(const QString &clearKey)
{
    if (!m_list.file().exists())
        return;
    bool reset = false;
    const QString stored = m_list.codec().encode(clearKey);
    m_list.file().update(
        [&](IniDocument &doc) { reset = doc.removeEntry(KeyList::UseCdkey, stored); });
    if (reset)
        Q_EMIT cdKeysChanged();
}
