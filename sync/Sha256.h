#pragma once
// SHA-256 of a file or of bytes in memory, as lowercase hex. The one place that knows which
// library does the hashing: OpenSSL's libcrypto on Linux, the system's own CNG on Windows, so
// a Windows build needs nothing beyond the system.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dvr {

/// The SHA-256 of `bytes`, 64 lowercase hex digits.
std::string sha256Hex(std::string_view bytes);

/// A SHA-256 fed piece by piece, for a caller that hashes bytes while it copies them (one read
/// of a file instead of two).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void add(const char* bytes, std::size_t length);
    /// The digest of everything added, 64 lowercase hex digits; the stream is finished then.
    std::string hex();

private:
    class State;
    std::unique_ptr<State> state_;
};

/// The SHA-256 of the file's contents, read in large blocks; nothing when it cannot be opened
/// or read to its end.
std::optional<std::string> sha256OfFile(const std::filesystem::path& file);

}  // namespace dvr
