/*
 * Produces the PKCE verifier and its challenge, both written as base64url text without padding
 * through base64Url.
 */
#include "account/PKCE.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace {

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString PKCE::generateCodeVerifier()
{
    std::array<quint32, 16> words {};
    // Sixteen 32-bit words fill 64 random bytes. Their byte order is irrelevant because the bytes
    // only serve as randomness.
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return base64Url(QByteArray(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words))));
}

QString PKCE::codeChallenge(const QString &verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}
