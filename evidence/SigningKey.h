#pragma once
// The installation's own signing key for evidence packages: an ECDSA key on the P-256 curve,
// made once in the data folder and kept there. A receiver checks a package's manifest with the
// public half (in the package) and tells our packages from a forgery by its fingerprint, which
// the operator hands over by another way. Stock OpenSSL verifies the signatures:
//   openssl dgst -sha256 -verify public-key.pem -signature manifest.sig manifest.json
// So the key is never replaced behind the operator's back: a key that cannot be read stops the
// export, and only an explicit request makes a new one.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dvr {

inline constexpr char kSigningKeyFileName[] = "evidence-signing-key.pem";
inline constexpr char kSigningPublicKeyFileName[] = "evidence-signing-key.pub.pem";

/// The key cannot be used (missing private part, damaged, unreadable): what() says which file
/// and what to do.
class SigningKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SigningKey {
public:
    /// The key kept in `folder`. With nothing there yet (the first export) a new key is made,
    /// its private part readable by its owner only. A key that is there but cannot be used,
    /// or a private part gone while the public part is still there, throws SigningKeyError:
    /// packages made before carry that key's fingerprint. `makeNew` moves any old key aside
    /// (never deleted) and makes a new one.
    static SigningKey openOrCreate(const std::filesystem::path& folder, bool makeNew = false);

    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;
    ~SigningKey();

    /// The public key as PEM (SubjectPublicKeyInfo), as `openssl pkey -pubout` writes it.
    const std::string& publicKeyPem() const { return publicKeyPem_; }
    /// True when this call made the key (first use or asked for).
    bool madeNow() const { return madeNow_; }
    /// The DER signature (ECDSA with SHA-256) of `message`. Throws SigningKeyError.
    std::string sign(std::string_view message) const;

    /// The default place: the installation's data folder (~/.local/share/dvrfetch/dvrfetch,
    /// %APPDATA%\dvrfetch\dvrfetch).
    static std::filesystem::path defaultFolder();

    class Handle;

private:
    SigningKey(std::unique_ptr<Handle> handle, std::string publicKeyPem, bool madeNow);
    std::unique_ptr<Handle> handle_;
    std::string publicKeyPem_;
    bool madeNow_ = false;
};

}  // namespace dvr
