/*
 * Builds the members in the order they depend on each other: settings, then the key list, then
 * both sets of operations on that list.
 */
#include "store/Store.h"

#include <QDir>

using namespace Qt::StringLiterals;

Store::Store(const QString &folder)
    : Store(QDir(folder).filePath(u"List.ini"_s), QDir(folder).filePath(u"cdset.ini"_s))
{}

Store::Store(const QString &listPath, const QString &settingsPath)
    : m_settingsPath(settingsPath)
    , m_settings(settingsPath)
    , m_list(listPath, m_settings)
    , m_cdKeys(m_list)
    , m_accounts(m_list)
{}

void Store::prepare()
{
    m_list.prepare();
    m_cdKeys.prepare();
}
