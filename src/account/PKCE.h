#pragma once

#include <QString>

// Proof key for code exchange: the verifier stays on this machine, the service sees only its S256 challenge
// until the code comes back and the verifier is sent with it.
namespace PKCE {

// 64 bytes from the system's cryptographic random source, base64url without padding (86 characters).
QString generateCodeVerifier();

// base64url (no padding) of the SHA-256 of the verifier's ASCII text.
QString codeChallenge(const QString &verifier);

inline constexpr const char *codeChallengeMethod = "s256";

} // namespace PKCE
