#include "updater/Ed25519Key.h"

#include "updater/UpdateErrors.h"

#include <QString>

#include <functional>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace Qt::StringLiterals;

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

[[noreturn]] void fail(const QString &what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    QString reason;
    if (code != 0)
        reason = u": "_s + QString::fromLatin1(ERR_reason_error_string(code));
    throw KeyError(what + reason);
}

Bio readBio(QByteArrayView pem)
{
    return Bio(BIO_new_mem_buf(pem.data(), int(pem.size())), &BIO_free);
}

QByteArray writtenPem(const std::function<int(BIO *)> &write, const QString &what)
{
    const Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || write(bio.get()) != 1)
        fail(u"cannot write the "_s + what);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

DigestContext newContext()
{
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context)
        fail(u"out of memory"_s);
    return context;
}

const auto *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

} // namespace

void Ed25519Key::Free::operator()(EVP_PKEY *key) const
{
    EVP_PKEY_free(key);
}

Ed25519Key::Ed25519Key(Handle key)
    : m_key(std::move(key))
{
    if (!m_key)
        fail(u"no Ed25519 key could be read"_s);
    if (!EVP_PKEY_is_a(m_key.get(), "ED25519"))
        throw KeyError(u"the key is not an Ed25519 key"_s);
}

Ed25519Key Ed25519Key::generate()
{
    return Ed25519Key(Handle(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")));
}

Ed25519Key Ed25519Key::fromPublicPem(QByteArrayView pem)
{
    const Bio bio = readBio(pem);
    return Ed25519Key(Handle(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)));
}

Ed25519Key Ed25519Key::fromPrivatePem(QByteArrayView pem)
{
    const Bio bio = readBio(pem);
    return Ed25519Key(Handle(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)));
}

QByteArray Ed25519Key::publicPem() const
{
    return writtenPem([this](BIO *bio) { return PEM_write_bio_PUBKEY(bio, m_key.get()); },
                      u"public key"_s);
}

QByteArray Ed25519Key::privatePem() const
{
    return writtenPem(
        [this](BIO *bio) {
            return PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr,
                                            nullptr);
        },
        u"private key"_s);
}

QByteArray Ed25519Key::sign(QByteArrayView message) const
{
    // Ed25519 hashes the message itself: no digest is named.
    const DigestContext context = newContext();
    size_t size = 0;
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &size, bytes(message), size_t(message.size()))
               != 1)
        fail(u"cannot sign with this key"_s);
    QByteArray signature(qsizetype(size), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                       bytes(message), size_t(message.size()))
        != 1)
        fail(u"cannot sign with this key"_s);
    signature.truncate(qsizetype(size));
    return signature;
}

bool Ed25519Key::verify(QByteArrayView message, QByteArrayView signature) const
{
    const DigestContext context = newContext();
    const bool valid =
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) == 1
        && EVP_DigestVerify(context.get(), bytes(signature), size_t(signature.size()),
                            bytes(message), size_t(message.size()))
               == 1;
    ERR_clear_error();
    return valid;
}
