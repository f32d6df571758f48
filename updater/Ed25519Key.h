#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

#include <openssl/types.h>

// An Ed25519 key, public only or with its private half: update packages are signed with the
// private half and checked against the public one. Failures throw KeyError.
class Ed25519Key final
{
public:
    static Ed25519Key generate();
    static Ed25519Key fromPublicPem(QByteArrayView pem);
    static Ed25519Key fromPrivatePem(QByteArrayView pem);

    QByteArray publicPem() const;
    QByteArray privatePem() const;

    // 64 bytes; the key must have its private half.
    QByteArray sign(QByteArrayView message) const;
    bool verify(QByteArrayView message, QByteArrayView signature) const;

private:
    struct Free
    {
        void operator()(EVP_PKEY *key) const;
    };
    using Handle = std::unique_ptr<EVP_PKEY, Free>;

    explicit Ed25519Key(Handle key);

    Handle m_key;
};
