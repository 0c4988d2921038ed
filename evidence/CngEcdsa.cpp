/*
 * Keeps a P-256 ECDSA key as three 32-byte parts (the private scalar d and the point's X and Y)
 * and does every key operation through the Windows CNG (bcrypt) API: making a key, reading and
 * writing it as PEM text, signing and verifying. Key texts are fixed DER layouts built by joining
 * constant byte prefixes with the raw parts, and they are read back only when they match that
 * layout byte for byte. Each operation opens its own algorithm provider and imports the key into a
 * fresh CNG handle, which RAII wrappers release at scope end. CNG signs and verifies a raw r||s
 * pair while signatures travel as DER, so the file converts both ways. Failures come back as
 * nullopt or false; only generate throws SigningKeyError.
 */
#include "evidence/CngEcdsa.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "evidence/SigningKey.h"

namespace dvr {

namespace {

// SubjectPublicKeyInfo of an uncompressed P-256 point: SEQUENCE { SEQUENCE { id-ecPublicKey,
// prime256v1 }, BIT STRING 04 || X || Y }.
constexpr unsigned char kPublicPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                                           0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
// ECPrivateKey (SEC 1): SEQUENCE { 1, OCTET STRING d, [0] prime256v1, [1] BIT STRING 04 || X || Y }.
constexpr unsigned char kPrivatePrefix[] = {0x30, 0x77, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr unsigned char kPrivateMiddle[] = {0xa0, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                            0x03, 0x01, 0x07, 0xa1, 0x44, 0x03, 0x42, 0x00, 0x04};

// std::string holds arbitrary bytes, zeros included, so key parts and DER pieces are joined as
// strings.
std::string bytesOf(const unsigned char* bytes, std::size_t length) { return std::string(reinterpret_cast<const char*>(bytes), length); }

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Padded base64: each 3-byte group becomes 4 characters. A final group of n bytes (1 or 2) is
// zero-filled and emits n+1 characters, then '=' up to 4; two trailing bytes give three characters
// and one '='.
std::string base64(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t block = 0;
        for (std::size_t k = 0; k < 3; ++k) block = block << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        for (std::size_t k = 0; k < 4; ++k) text += k <= n ? kBase64[block >> (18 - 6 * k) & 0x3F] : '=';
    }
    return text;
}

// Gathers 6 bits per character and emits a byte whenever 8 or more are pending; '=', CR, LF and
// spaces are skipped wherever they stand. Leftover bits fewer than 8 are dropped. `block` keeps
// shifting left, but each byte is taken from the bits just above `bits`, so overflowed high bits
// never matter.
std::optional<std::string> unbase64(std::string_view text) {
    std::string bytes;
    std::uint32_t block = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=' || c == '\r' || c == '\n' || c == ' ') continue;
        // The search covers the 64 alphabet characters only, not the terminating NUL, so a '\0' in
        // the input fails the decode.
        const char* at = std::char_traits<char>::find(kBase64, 64, c);
        if (!at) return std::nullopt;
        block = block << 6 | static_cast<std::uint32_t>(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(block >> bits & 0xFF);
        }
    }
    return bytes;
}

// The base64 body is wrapped at 64 characters per line between the BEGIN and END lines.
std::string pem(const char* label, std::string_view der) {
    const std::string body = base64(der);
    std::string text = std::string("-----BEGIN ") + label + "-----\n";
    for (std::size_t i = 0; i < body.size(); i += 64) text += body.substr(i, 64) + "\n";
    return text + "-----END " + label + "-----\n";
}

// Uses the first BEGIN and the first END line; everything between them, newlines included, goes to
// unbase64, and text outside them is ignored. Nullopt when either is missing or END comes first.
std::optional<std::string> unpem(const char* label, std::string_view text) {
    const std::string begin = std::string("-----BEGIN ") + label + "-----";
    const std::string end = std::string("-----END ") + label + "-----";
    const std::size_t from = text.find(begin);
    const std::size_t to = text.find(end);
    if (from == std::string_view::npos || to == std::string_view::npos || to < from) return std::nullopt;
    return unbase64(text.substr(from + begin.size(), to - from - begin.size()));
}

// The handle stays null when opening fails (a negative NTSTATUS), and every caller checks it
// before use.
struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    explicit Algorithm(LPCWSTR name) {
        if (BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0) < 0) handle = nullptr;
    }
    ~Algorithm() {
        if (handle) BCryptCloseAlgorithmProvider(handle, 0);
    }
};

// Filled by a generate or import call; destroyed at scope end whether the operation succeeded or
// not.
struct KeyHandle {
    BCRYPT_KEY_HANDLE handle = nullptr;
    ~KeyHandle() {
        if (handle) BCryptDestroyKey(handle);
    }
};

// Nullopt when any of the create, hash or finish steps fails; the hash handle is destroyed before
// the result is checked, so it is freed on both paths.
std::optional<std::array<unsigned char, 32>> sha256Of(std::string_view message) {
    // BCryptHash, the one-call form, is Windows 10's; the three calls work on every version.
    Algorithm algorithm(BCRYPT_SHA256_ALGORITHM);
    std::array<unsigned char, 32> digest{};
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!algorithm.handle || BCryptCreateHash(algorithm.handle, &hash, nullptr, 0, nullptr, 0, 0) < 0) return std::nullopt;
    const bool hashed =
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())), static_cast<ULONG>(message.size()), 0) >= 0 &&
        BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
    BCryptDestroyHash(hash);
    if (!hashed) return std::nullopt;
    return digest;
}

// A DER INTEGER of a 32-byte big-endian unsigned value: leading zeros dropped, one zero added
// when the top bit is set (DER integers are signed).
std::string derInteger(std::string_view value) {
    // Example: a value starting 00 00 9F gives first = 2 and a 30-byte body whose top bit is set,
    // so a zero is prepended: 02 1F 00 9F and so on. The loop keeps at least one byte, so all
    // zeros encode as 02 01 00. The body never exceeds 33 bytes, so one length byte suffices.
    std::size_t first = 0;
    while (first + 1 < value.size() && value[first] == 0) ++first;
    std::string body(value.substr(first));
    if (static_cast<unsigned char>(body[0]) & 0x80) body.insert(body.begin(), '\0');
    return std::string{0x02, static_cast<char>(body.size())} + body;
}

// r and s, 32 bytes each, from a DER ECDSA signature; nothing when it is not one.
std::optional<std::string> rawSignature(std::string_view der) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(der[at]); };
    // Only the short length form is accepted, and the SEQUENCE length must cover exactly the
    // remaining bytes.
    if (der.size() < 8 || byte(0) != 0x30 || byte(1) != der.size() - 2) return std::nullopt;
    std::string raw;
    std::size_t at = 2;
    for (int part = 0; part < 2; ++part) {
        if (at + 2 > der.size() || byte(at) != 0x02) return std::nullopt;
        // Each INTEGER loses zero bytes beyond 32 and is left-padded to 32: a 33-byte r with a
        // sign zero becomes 32 bytes, a 31-byte s gains one leading zero.
        std::size_t length = byte(at + 1);
        at += 2;
        if (length == 0 || at + length > der.size()) return std::nullopt;
        std::string_view value = der.substr(at, length);
        at += length;
        while (value.size() > 32 && value[0] == 0) value.remove_prefix(1);
        if (value.size() > 32) return std::nullopt;
        raw += std::string(32 - value.size(), '\0') + std::string(value);
    }
    // Bytes after the second INTEGER make the input no signature.
    if (at != der.size()) return std::nullopt;
    return raw;
}

// Two-call pattern: the first call only reports the needed length, and the second fills the buffer
// and may report a shorter length, hence the resize.
std::optional<std::string> exportBlob(BCRYPT_KEY_HANDLE key, LPCWSTR type) {
    ULONG length = 0;
    if (BCryptExportKey(key, nullptr, type, nullptr, 0, &length, 0) < 0) return std::nullopt;
    std::string blob(length, '\0');
    if (BCryptExportKey(key, nullptr, type, reinterpret_cast<PUCHAR>(blob.data()), length, &length, 0) < 0) return std::nullopt;
    blob.resize(length);
    return blob;
}

// Builds a CNG ECC key blob: a header with `magic` and a 32-byte key length, then `parts`, which
// callers pass as X||Y for a public key and X||Y||d for a private one.
bool importKey(KeyHandle& key, const Algorithm& algorithm, LPCWSTR type, ULONG magic, const std::string& parts) {
    BCRYPT_ECCKEY_BLOB header{magic, 32};
    std::string blob(reinterpret_cast<const char*>(&header), sizeof header);
    blob += parts;
    return BCryptImportKeyPair(algorithm.handle, nullptr, type, &key.handle, reinterpret_cast<PUCHAR>(blob.data()),
                               static_cast<ULONG>(blob.size()), 0) >= 0;
}

}  // namespace

CngEcdsaKey::CngEcdsaKey(std::string d, std::string x, std::string y) : d_(std::move(d)), x_(std::move(x)), y_(std::move(y)) {}
CngEcdsaKey::CngEcdsaKey(CngEcdsaKey&&) noexcept = default;
CngEcdsaKey& CngEcdsaKey::operator=(CngEcdsaKey&&) noexcept = default;
// SecureZeroMemory wipes the private scalar in a way the compiler cannot drop; a moved-from key
// has nothing left to wipe.
CngEcdsaKey::~CngEcdsaKey() { SecureZeroMemory(d_.data(), d_.size()); }

// CNG's private blob is the header followed by X, Y and d, 32 bytes each, so its size must be
// header plus 96 and d sits at offset 64.
CngEcdsaKey CngEcdsaKey::generate() {
    Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    KeyHandle key;
    if (!algorithm.handle || BCryptGenerateKeyPair(algorithm.handle, &key.handle, 256, 0) < 0 ||
        BCryptFinalizeKeyPair(key.handle, 0) < 0)
        throw SigningKeyError("Cannot make an evidence key: the system has no P-256");
    const std::optional<std::string> blob = exportBlob(key.handle, BCRYPT_ECCPRIVATE_BLOB);
    if (!blob || blob->size() != sizeof(BCRYPT_ECCKEY_BLOB) + 96) throw SigningKeyError("Cannot export the new evidence key");
    const std::size_t at = sizeof(BCRYPT_ECCKEY_BLOB);
    return CngEcdsaKey(blob->substr(at + 64, 32), blob->substr(at, 32), blob->substr(at + 32, 32));
}

// Accepts only the exact layout: prefix, 32-byte d, middle, then the 64-byte point; anything else
// is nullopt.
std::optional<CngEcdsaKey> CngEcdsaKey::fromPrivateKeyText(std::string_view text) {
    const std::optional<std::string> der = unpem("EC PRIVATE KEY", text);
    const std::string prefix = bytesOf(kPrivatePrefix, sizeof kPrivatePrefix);
    const std::string middle = bytesOf(kPrivateMiddle, sizeof kPrivateMiddle);
    if (!der || der->size() != prefix.size() + 32 + middle.size() + 64 || der->compare(0, prefix.size(), prefix) != 0 ||
        der->compare(prefix.size() + 32, middle.size(), middle) != 0)
        return std::nullopt;
    const std::size_t point = prefix.size() + 32 + middle.size();
    CngEcdsaKey key(der->substr(prefix.size(), 32), der->substr(point, 32), der->substr(point + 32, 32));
    // The key must be one the system accepts (a damaged point or scalar is refused here).
    Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    KeyHandle handle;
    if (!algorithm.handle || !importKey(handle, algorithm, BCRYPT_ECCPRIVATE_BLOB, BCRYPT_ECDSA_PRIVATE_P256_MAGIC,
                                        key.x_ + key.y_ + key.d_))
        return std::nullopt;
    return key;
}

std::string CngEcdsaKey::privateKeyText() const {
    return pem("EC PRIVATE KEY", bytesOf(kPrivatePrefix, sizeof kPrivatePrefix) + d_ +
                                     bytesOf(kPrivateMiddle, sizeof kPrivateMiddle) + x_ + y_);
}

std::string CngEcdsaKey::publicKeyPem() const {
    return pem("PUBLIC KEY", bytesOf(kPublicPrefix, sizeof kPublicPrefix) + x_ + y_);
}

// CNG signs the SHA-256 digest, not the message, and writes a 64-byte r||s that is re-encoded as a
// DER SEQUENCE of two INTEGERs. The body is at most 70 bytes, so one length byte is enough.
std::optional<std::string> CngEcdsaKey::signDer(std::string_view message) const {
    Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    KeyHandle key;
    const auto digest = sha256Of(message);
    if (!algorithm.handle || !digest ||
        !importKey(key, algorithm, BCRYPT_ECCPRIVATE_BLOB, BCRYPT_ECDSA_PRIVATE_P256_MAGIC, x_ + y_ + d_))
        return std::nullopt;
    std::array<unsigned char, 64> raw{};
    ULONG length = 0;
    if (BCryptSignHash(key.handle, nullptr, const_cast<PUCHAR>(digest->data()), static_cast<ULONG>(digest->size()),
                       raw.data(), static_cast<ULONG>(raw.size()), &length, 0) < 0 ||
        length != 64)
        return std::nullopt;
    const std::string body = derInteger(bytesOf(raw.data(), 32)) + derInteger(bytesOf(raw.data() + 32, 32));
    return std::string{0x30, static_cast<char>(body.size())} + body;
}

// Returns the whole SubjectPublicKeyInfo DER, but only when it is the P-256 prefix followed by
// exactly 64 bytes of X||Y.
std::optional<std::string> p256PublicKeyDer(std::string_view text) {
    std::optional<std::string> der = unpem("PUBLIC KEY", text);
    const std::string prefix = bytesOf(kPublicPrefix, sizeof kPublicPrefix);
    if (!der || der->size() != prefix.size() + 64 || der->compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return der;
}

// False when the key text, the signature or the hash cannot be read, when the import fails, or
// when the signature does not verify. Dropping the prefix leaves X||Y for the public blob.
bool cngSignatureHolds(std::string_view publicKeyPem, std::string_view message, std::string_view derSignature) {
    const std::optional<std::string> der = p256PublicKeyDer(publicKeyPem);
    const std::optional<std::string> raw = rawSignature(derSignature);
    const auto digest = sha256Of(message);
    if (!der || !raw || !digest) return false;
    Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    KeyHandle key;
    if (!algorithm.handle || !importKey(key, algorithm, BCRYPT_ECCPUBLIC_BLOB, BCRYPT_ECDSA_PUBLIC_P256_MAGIC,
                                        der->substr(sizeof kPublicPrefix)))
        return false;
    return BCryptVerifySignature(key.handle, nullptr, const_cast<PUCHAR>(digest->data()), static_cast<ULONG>(digest->size()),
                                 reinterpret_cast<PUCHAR>(const_cast<char*>(raw->data())), static_cast<ULONG>(raw->size()),
                                 0) >= 0;
}

}  // namespace dvr
