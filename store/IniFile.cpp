#include "store/IniFile.h"

#include "common/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{}

bool IniFile::exists() const
{
    return QFileInfo::exists(m_path);
}

const IniDocument &IniFile::document()
{
    const FileStamp stamp = FileStamp::of(m_path);
    if (m_loaded && stamp == m_stamp)
        return m_document;

    m_loaded = false;
    if (!stamp.exists) {
        m_document = IniDocument();
    } else {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileError(QStringLiteral("Cannot read %1: %2").arg(m_path, file.errorString()));
        m_document = IniDocument::fromBytes(file.readAll());
    }
    // Taken before the read: an edit that lands during the read shows as a change next time.
    m_stamp = stamp;
    m_loaded = true;
    return m_document;
}

void IniFile::update(const std::function<void(IniDocument &)> &change)
{
    IniDocument &doc = const_cast<IniDocument &>(document());
    const quint64 before = doc.revision();
    try {
        change(doc);
        if (doc.revision() != before)
            commit(doc);
    } catch (...) {
        // The cached content may hold part of the change; the next look reads the file again.
        m_loaded = false;
        throw;
    }
}

void IniFile::commit(const IniDocument &document)
{
    const auto refused = [this](const QString &reason) {
        return FileError(QStringLiteral("Cannot write %1: %2").arg(m_path, reason));
    };

    // A file marked read-only stays unchanged even for an administrator, as it would on any
    // desktop; the rename below would otherwise replace it regardless of its permissions.
    const QFileInfo info(m_path);
    if (info.exists()) {
        constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        if (!info.isWritable() || !(info.permissions() & anyWrite))
            throw refused(QStringLiteral("the file is read-only"));
    }

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw refused(file.errorString());
    const QByteArray bytes = document.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw refused(file.errorString());
    m_stamp = FileStamp::of(m_path);
}
