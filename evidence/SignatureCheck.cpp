/*
 * Verifies ECDSA/SHA-256 signatures and computes public-key fingerprints. On Windows this goes
 * through the CNG helpers, and elsewhere through libcrypto. Under libcrypto, both entry points
 * parse the PEM with one shared reader, so verifying and fingerprinting refuse exactly the same
 * keys. The fingerprint is the hex SHA-256 of the key's DER bytes, and groupedFingerprint only
 * spaces that hex out for reading aloud.
 */
#include "evidence/SignatureCheck.h"

#include <memory>

#include "sync/Sha256.h"

#if defined(_WIN32)
#include "evidence/CngEcdsa.h"
#else
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#endif

namespace dvr {

#if defined(_WIN32)

bool signatureHolds(std::string_view publicKeyPem, std::string_view message, std::string_view derSignature) {
    return cngSignatureHolds(publicKeyPem, message, derSignature);
}

std::optional<std::string> publicKeyFingerprint(std::string_view publicKeyPem) {
    std::optional<std::string> der = p256PublicKeyDer(publicKeyPem);
    if (!der) return std::nullopt;
    return sha256Hex(*der);
}

#else

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyFree>;

// Only a P-256 key: the one kind our packages carry, so a swapped-in key of another kind
// is not accepted just because libcrypto can read it.
KeyPointer readP256PublicKey(std::string_view pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) return nullptr;
    KeyPointer key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // A key that parses but is not an EC key of 256 bits is refused here, so callers treat it
    // exactly like text that is no key at all.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC || EVP_PKEY_get_bits(key.get()) != 256) return nullptr;
    return key;
}

}  // namespace

bool signatureHolds(std::string_view publicKeyPem, std::string_view message, std::string_view derSignature) {
    KeyPointer key = readP256PublicKey(publicKeyPem);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
    // EVP_DigestVerify returns 1 only for a valid signature. It returns 0 for a mismatch and a
    // negative value for a malformed DER signature, and both of those end up false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(derSignature.data()),
                            derSignature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::optional<std::string> publicKeyFingerprint(std::string_view publicKeyPem) {
    KeyPointer key = readP256PublicKey(publicKeyPem);
    if (!key) return std::nullopt;
    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the DER buffer itself. The bytes are copied into a
    // string and the buffer is released with OPENSSL_free before hashing.
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0) return std::nullopt;
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return sha256Hex(bytes);
}

#endif

std::string groupedFingerprint(const std::string& fingerprint) {
    std::string grouped;
    for (std::size_t i = 0; i < fingerprint.size(); ++i) {
        // A space goes before every fourth character after the first, so "ab12cd34e" becomes "ab12
        // cd34 e" and a 64-digit fingerprint becomes 16 groups.
        if (i > 0 && i % 4 == 0) grouped += ' ';
        grouped += fingerprint[i];
    }
    return grouped;
}

}  // namespace dvr
