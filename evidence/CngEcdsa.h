#pragma once
// ECDSA P-256 through Windows' own CNG, in the forms stock OpenSSL reads: the public key as
// PEM SubjectPublicKeyInfo, signatures as DER, the private key as PEM "EC PRIVATE KEY" (SEC 1).
// P-256 keys have one fixed DER layout, so the forms are built from it rather than with a
// general ASN.1 library. Windows builds only; other systems use libcrypto.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dvr {

class CngEcdsaKey {
public:
    static CngEcdsaKey generate();
    static std::optional<CngEcdsaKey> fromPrivateKeyText(std::string_view pem);
    CngEcdsaKey(CngEcdsaKey&&) noexcept;
    CngEcdsaKey& operator=(CngEcdsaKey&&) noexcept;
    ~CngEcdsaKey();

    std::string privateKeyText() const;
    std::string publicKeyPem() const;
    std::optional<std::string> signDer(std::string_view message) const;

private:
    CngEcdsaKey(std::string d, std::string x, std::string y);
    std::string d_, x_, y_;  // 32 bytes each, big-endian
};

/// The DER SubjectPublicKeyInfo in a P-256 public key PEM; nothing for anything else.
std::optional<std::string> p256PublicKeyDer(std::string_view pem);

/// Whether `derSignature` is a valid ECDSA/SHA-256 signature of `message` by the key.
bool cngSignatureHolds(std::string_view publicKeyPem, std::string_view message, std::string_view derSignature);

}  // namespace dvr
