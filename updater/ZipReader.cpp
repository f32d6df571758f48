/*
 * Wraps one libzip handle, opened in the constructor and held until the destructor, so that
 * entries can be looked up by index and streamed. Indexes run from 0 to count() - 1. Where libzip
 * reports an error the methods throw, except that unixMode() returns nothing when there is no Unix
 * mode to give.
 */
#include "updater/ZipReader.h"

#include "updater/UpdateErrors.h"

#include <QFile>

#include <array>
#include <memory>

#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

zip_t *open(const QString &path)
{
    int code = 0;
    zip_t *archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        // There is no archive to ask for its error yet, so the text is built from the code alone.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw PackageError(u"%1 is not a readable zip archive: %2"_s.arg(path, reason));
    }
    return archive;
}

} // namespace

ZipReader::ZipReader(const QString &path)
    : m_zip(open(path))
{}

ZipReader::~ZipReader()
{
    zip_discard(m_zip);
}

qint64 ZipReader::count() const
{
    return zip_get_num_entries(m_zip, 0);
}

QString ZipReader::name(qint64 index) const
{
    const char *name = zip_get_name(m_zip, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
    if (!name)
        throw PackageError(u"entry %1 has no readable name"_s.arg(index));
    return QString::fromUtf8(name);
}

std::optional<quint32> ZipReader::unixMode(qint64 index) const
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_zip, zip_uint64_t(index), 0, &system, &attributes) != 0
        || system != ZIP_OPSYS_UNIX)
        return std::nullopt;
    // The upper 16 bits hold st_mode: 0x81A40000 gives 0x81A4, which is 0100644.
    return attributes >> 16;
}

void ZipReader::read(qint64 index, const std::function<void(QByteArrayView)> &sink) const
{
    // The smart pointer closes the entry even when `sink` throws, as the one in
    // UpdatePackage::readSmall() does at its limit.
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
        zip_fopen_index(m_zip, zip_uint64_t(index), 0), &zip_fclose);
    if (!file)
        throw PackageError(
            u"cannot read %1: %2"_s.arg(name(index), QString::fromLocal8Bit(zip_strerror(m_zip))));
    std::array<char, 64 * 1024> buffer;
    zip_int64_t size = 0;
    while ((size = zip_fread(file.get(), buffer.data(), buffer.size())) > 0)
        sink(QByteArrayView(buffer.data(), qsizetype(size)));
    // 0 means the end of the entry and a negative size an error, by which time `sink` may already
    // have had some pieces.
    if (size < 0)
        throw PackageError(u"cannot read %1: %2"_s.arg(
            name(index), QString::fromLocal8Bit(zip_file_strerror(file.get()))));
}
