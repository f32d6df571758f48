/*
 * Collects entries in a libzip handle and writes them out together in close(). add() may be called
 * repeatedly before that but not after, since close() gives the handle up. The destructor discards
 * a handle that close() did not release.
 */
#include "updater/ZipWriter.h"

#include "common/Errors.h"

#include <QFile>

#include <zip.h>

using namespace Qt::StringLiterals;

ZipWriter::ZipWriter(const QString &path)
    : m_path(path)
{
    int code = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw FileError(u"cannot write %1: %2"_s.arg(path, reason));
    }
}

ZipWriter::~ZipWriter()
{
    if (m_zip)
        zip_discard(m_zip);
}

void ZipWriter::add(const QString &name, const QByteArray &bytes, quint32 unixMode)
{
    const QByteArray &content = m_contents.emplace_back(bytes);
    // The final 0 keeps libzip from freeing the buffer, which belongs to m_contents.
    zip_source_t *source =
        zip_source_buffer(m_zip, content.constData(), zip_uint64_t(content.size()), 0);
    if (!source)
        fail();
    const zip_int64_t index =
        zip_file_add(m_zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    // Only a successful zip_file_add() takes the source over.
    if (index < 0) {
        zip_source_free(source);
        fail();
    }
    if (zip_file_set_external_attributes(m_zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                         unixMode << 16)
        != 0)
        fail();
}

void ZipWriter::close()
{
    // A failed close leaves the handle open, for fail() to read the error from and the destructor
    // to discard; a successful one has freed it.
    if (zip_close(m_zip) != 0)
        fail();
    m_zip = nullptr;
}

void ZipWriter::fail() const
{
    throw FileError(
        u"cannot write %1: %2"_s.arg(m_path, QString::fromLocal8Bit(zip_strerror(m_zip))));
}
