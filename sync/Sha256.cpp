#include "sync/Sha256.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace dvr {

namespace {

// Large enough that a recording is hashed at the disk's pace, small enough for many workers.
constexpr std::size_t kReadBlockBytes = 1 << 20;

std::string hexOf(const unsigned char* digest, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xF];
    }
    return hex;
}

#if defined(_WIN32)

// One CNG hash object for one input; CNG's SHA-256 provider is opened per hash, which costs
// microseconds against the seconds a recording takes to read.
class Sha256State {
public:
    Sha256State() {
        if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
            BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) < 0)
            throw std::runtime_error("SHA-256 is not available from the system");
    }
    ~Sha256State() {
        if (hash_) BCryptDestroyHash(hash_);
        if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    Sha256State(const Sha256State&) = delete;
    Sha256State& operator=(const Sha256State&) = delete;

    void add(const char* bytes, std::size_t length) {
        // CNG takes ULONG lengths: feed a large block in pieces.
        while (length > 0) {
            const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(length, 1u << 30));
            BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes)), piece, 0);
            bytes += piece;
            length -= piece;
        }
    }
    std::string hex() {
        std::array<unsigned char, 32> digest{};
        BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0);
        return hexOf(digest.data(), digest.size());
    }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

#else

class Sha256State {
public:
    Sha256State() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available from libcrypto");
    }
    void add(const char* bytes, std::size_t length) { EVP_DigestUpdate(context_.get(), bytes, length); }
    std::string hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
        return hexOf(digest.data(), length);
    }

private:
    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
};

#endif

}  // namespace

class Sha256Stream::State : public Sha256State {};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}
Sha256Stream::~Sha256Stream() = default;
void Sha256Stream::add(const char* bytes, std::size_t length) { state_->add(bytes, length); }
std::string Sha256Stream::hex() { return state_->hex(); }

std::string sha256Hex(std::string_view bytes) {
    Sha256State state;
    state.add(bytes.data(), bytes.size());
    return state.hex();
}

std::optional<std::string> sha256OfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Sha256State state;
    // Not zero-filled: the reads overwrite it, and filling a megabyte for each file cost more
    // than hashing a small recording.
    const auto block = std::make_unique_for_overwrite<char[]>(kReadBlockBytes);
    while (in) {
        in.read(block.get(), static_cast<std::streamsize>(kReadBlockBytes));
        state.add(block.get(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad() || !in.eof()) return std::nullopt;
    return state.hex();
}

}  // namespace dvr
