/*
 * Loads, checks or creates the evidence signing key pair kept in a folder, and signs with it. Each
 * platform supplies the same small set of helpers over its own Handle (make, parse, write private
 * PEM, write public PEM) plus sign, and openOrCreate is written once on top of them. openOrCreate
 * takes one of three paths: it moves an old pair aside and falls through to making a new one, it
 * loads and cross-checks an existing pair, or it refuses when only the public half remains.
 * Creation writes the private file before the public one, both as new files. The public PEM is
 * computed once and cached in the SigningKey.
 */
#include "evidence/SigningKey.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "sync/UtcStamp.h"
#include "text/NewFileBeside.h"
#include "text/Utf8Path.h"

#if defined(_WIN32)
#include "evidence/CngEcdsa.h"
#else
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#endif

namespace dvr {

namespace {

// Returns nullopt when the file cannot be opened or a read fails; the caller reports that as
// unreadable rather than damaged.
std::optional<std::string> readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

std::string shown(const std::filesystem::path& file) { return utf8FromPath(file); }

// Writes a key file that did not exist before; never over an existing one.
void writeNewFile(const std::filesystem::path& file, const std::string& bytes, bool ownerOnly) {
    std::FILE* stream = openNewFile(file, ownerOnly);
    // errno as left by openNewFile gives the reason the file could not be created.
    if (!stream) throw SigningKeyError("Cannot create " + shown(file) + ": " + std::generic_category().message(errno));
    // Counts as written only if every byte went out and flushToDisk succeeded.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && flushToDisk(stream);
    if (std::fclose(stream) != 0 || !written) {
        std::error_code ignored;
        // A partly written key file is removed. If left in place, the next openOrCreate would find
        // it, fail to parse it, and stop every export as a damaged key.
        std::filesystem::remove(file, ignored);
        throw SigningKeyError("Cannot write " + shown(file));
    }
}

}  // namespace

#if defined(_WIN32)

// On Windows the Handle only holds the CNG key object. SigningKey owns it through a unique_ptr, so
// the platform type stays out of the header.
class SigningKey::Handle {
public:
    explicit Handle(CngEcdsaKey key) : key(std::move(key)) {}
    CngEcdsaKey key;
};

namespace {
std::string privateKeyText(const SigningKey::Handle& handle) { return handle.key.privateKeyText(); }
std::unique_ptr<SigningKey::Handle> newKey() { return std::make_unique<SigningKey::Handle>(CngEcdsaKey::generate()); }
std::unique_ptr<SigningKey::Handle> keyFromText(const std::string& text) {
    std::optional<CngEcdsaKey> key = CngEcdsaKey::fromPrivateKeyText(text);
    if (!key) return nullptr;
    return std::make_unique<SigningKey::Handle>(std::move(*key));
}
std::string publicPemOf(const SigningKey::Handle& handle) { return handle.key.publicKeyPem(); }
}  // namespace

std::string SigningKey::sign(std::string_view message) const {
    std::optional<std::string> signature = handle_->key.signDer(message);
    // A failed signature throws rather than returning an empty string.
    if (!signature) throw SigningKeyError("The system could not sign with the evidence key");
    return *signature;
}

#else

// Owns its EVP_PKEY and frees it in the destructor. Copying is deleted so that two Handles never
// free one key.
class SigningKey::Handle {
public:
    explicit Handle(EVP_PKEY* key) : key(key) {}
    ~Handle() { EVP_PKEY_free(key); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    EVP_PKEY* key;
};

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPointer = std::unique_ptr<BIO, BioFree>;

// Copies out the contents of a memory BIO while the BIO still lives; an empty BIO gives an empty
// string.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string privateKeyText(const SigningKey::Handle& handle) {
    BioPointer bio(BIO_new(BIO_s_mem()));
    // The private PEM is written with no cipher and no passphrase.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), handle.key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw SigningKeyError("Cannot write the evidence key");
    return bioText(bio.get());
}

std::unique_ptr<SigningKey::Handle> newKey() {
    // EVP_PKEY_Q_keygen makes a fresh P-256 EC key in one call. A null result is reported as the
    // library having no P-256.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) throw SigningKeyError("Cannot make an evidence key: libcrypto has no P-256");
    return std::make_unique<SigningKey::Handle>(key);
}

std::unique_ptr<SigningKey::Handle> keyFromText(const std::string& text) {
    BioPointer bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) return nullptr;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (!key) return nullptr;
    // The Handle is made before the kind check so that a rejected key is freed when `handle` goes
    // out of scope on the nullptr return.
    auto handle = std::make_unique<SigningKey::Handle>(key);
    // Only the kind of key every receiver's openssl can check our way.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC || EVP_PKEY_get_bits(key) != 256) return nullptr;
    return handle;
}

std::string publicPemOf(const SigningKey::Handle& handle) {
    BioPointer bio(BIO_new(BIO_s_mem()));
    // This text is compared byte for byte with the stored public file in openOrCreate, so it must
    // come out the same on every run for the same key.
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), handle.key) != 1) throw SigningKeyError("Cannot write the public key");
    return bioText(bio.get());
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string SigningKey::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    std::size_t length = 0;
    // The first EVP_DigestSign passes no buffer and only reports the largest possible signature
    // length; the second call actually signs.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, handle_->key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        throw SigningKeyError("libcrypto could not sign with the evidence key");
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw SigningKeyError("libcrypto could not sign with the evidence key");
    // ECDSA DER signatures vary in length with their numbers, so the buffer is trimmed to the
    // length actually written.
    signature.resize(length);
    return signature;
}

#endif

SigningKey::SigningKey(std::unique_ptr<Handle> handle, std::string publicKeyPem, bool madeNow)
    : handle_(std::move(handle)), publicKeyPem_(std::move(publicKeyPem)), madeNow_(madeNow) {}
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

SigningKey SigningKey::openOrCreate(const std::filesystem::path& folder, bool makeNew) {
    const std::filesystem::path privateFile = folder / kSigningKeyFileName;
    const std::filesystem::path publicFile = folder / kSigningPublicKeyFileName;
    std::error_code error;
    // A failed exists check counts as the file being absent.
    const bool hasPrivate = std::filesystem::exists(privateFile, error);
    const bool hasPublic = std::filesystem::exists(publicFile, error);

    // Both old files get the same ".replaced-<stamp>" suffix so the old pair stays together. This
    // branch then falls through to making a new key.
    if (makeNew && (hasPrivate || hasPublic)) {
        // Kept, not deleted: packages made with the old key may still need its public half.
        const std::string stamp = compactUtcStamp(std::chrono::system_clock::now());
        for (const auto& file : {privateFile, publicFile}) {
            // Only files that exist are moved, so a lone private or public half is kept aside too.
            if (!std::filesystem::exists(file, error)) continue;
            std::filesystem::path aside = file;
            aside += ".replaced-" + stamp;
            std::filesystem::rename(file, aside, error);
            if (error) throw SigningKeyError("Cannot move the old key " + shown(file) + " aside: " + error.message());
        }
    } else if (hasPrivate) {
        std::optional<std::string> text = readWhole(privateFile);
        if (!text) throw SigningKeyError("Cannot read the evidence key " + shown(privateFile));
        // Text that does not parse and a key of the wrong kind both give a null handle and stop
        // here, leaving the file untouched.
        std::unique_ptr<Handle> handle = keyFromText(*text);
        if (!handle)
            throw SigningKeyError("The evidence key " + shown(privateFile) +
                                  " is damaged; it was not replaced. Restore it from a backup, or make a new key "
                                  "(--new-key): packages made before keep the old fingerprint");
        std::string publicPem = publicPemOf(*handle);
        // The public half is rebuilt from the private key and compared with the kept file. A
        // missing public file is accepted and is not written back.
        if (hasPublic) {
            std::optional<std::string> kept = readWhole(publicFile);
            if (!kept || *kept != publicPem)
                throw SigningKeyError("The evidence key " + shown(privateFile) + " does not match its public key " +
                                      shown(publicFile) + "; neither was replaced. Restore them, or make a new key (--new-key)");
        }
        return SigningKey(std::move(handle), std::move(publicPem), false);
    } else if (hasPublic) {
        throw SigningKeyError("The evidence key " + shown(privateFile) + " is missing while its public key " +
                              shown(publicFile) +
                              " is still there; no new key was made. Restore it from a backup, or make a new key "
                              "(--new-key): packages made before keep the old fingerprint");
    }

    // Reached on first use or after an old pair was moved aside. create_directories also succeeds
    // when the folder already exists.
    std::filesystem::create_directories(folder, error);
    if (error) throw SigningKeyError("Cannot create the folder " + shown(folder) + ": " + error.message());
    std::unique_ptr<Handle> handle = newKey();
    std::string publicPem = publicPemOf(*handle);
    // The private part is written first and readable by its owner only. If the public write then
    // fails, the next run finds the private key alone and rebuilds its public PEM from it.
    writeNewFile(privateFile, privateKeyText(*handle), true);
    writeNewFile(publicFile, publicPem, false);
    return SigningKey(std::move(handle), std::move(publicPem), true);
}

std::filesystem::path SigningKey::defaultFolder() {
#if defined(_WIN32)
    const wchar_t* appData = _wgetenv(L"APPDATA");
    // Without APPDATA the folder is relative to the working directory.
    return std::filesystem::path(appData ? appData : L".") / L"dvrfetch" / L"dvrfetch";
#else
    // XDG_DATA_HOME is used only when it holds an absolute path. An unset, empty or relative value
    // falls back to ~/.local/share, as the XDG base directory rules require.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome == '/')
        return std::filesystem::path(dataHome) / "dvrfetch" / "dvrfetch";
    const char* home = std::getenv("HOME");
    // Without HOME the folder is relative to the working directory.
    return std::filesystem::path(home ? home : ".") / ".local" / "share" / "dvrfetch" / "dvrfetch";
#endif
}

}  // namespace dvr
