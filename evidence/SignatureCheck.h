#pragma once
// Checking a package's signature with nothing but its public key, as a receiver would with
// `openssl dgst -sha256 -verify`. Also the key's fingerprint: the SHA-256 of its DER form
// (`openssl pkey -pubin -in public-key.pem -outform DER | sha256sum`), which the operator gives
// the receiver apart from the package.

#include <optional>
#include <string>
#include <string_view>

namespace dvr {

/// True when `derSignature` is a valid ECDSA/SHA-256 signature of `message` by the P-256 key
/// in `publicKeyPem`. False for a key or signature that cannot be read.
bool signatureHolds(std::string_view publicKeyPem, std::string_view message, std::string_view derSignature);

/// The fingerprint of a PEM public key: 64 lowercase hex digits; nothing when it is no P-256
/// public key.
std::optional<std::string> publicKeyFingerprint(std::string_view publicKeyPem);

/// "ab12 cd34 …": the fingerprint in groups of four, easier to read out and compare.
std::string groupedFingerprint(const std::string& fingerprint);

}  // namespace dvr
