#pragma once
// SHA-256 of a file or of bytes in memory, as lowercase hex. The one place that knows which
// library does the hashing: OpenSSL's libcrypto on Linux, the system's own CNG on Windows, so
// a Windows build needs nothing beyond the system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dvr {

/// The SHA-256 of `bytes`, 64 lowercase hex digits.
std::string sha256Hex(std::string_view bytes);

/// The SHA-256 of the file's contents, read in large blocks; nothing when it cannot be opened
/// or read to its end.
std::optional<std::string> sha256OfFile(const std::filesystem::path& file);

}  // namespace dvr
