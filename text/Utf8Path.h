#pragma once
// Paths from and to UTF-8 texts. A std::string handed to std::filesystem::path is taken in the
// system's narrow encoding, which on Windows is the ANSI code page (MinGW's library even reads
// it byte by byte), not UTF-8: every path made from one of our texts goes through here.

#include <filesystem>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace dvr {

inline std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

#if defined(_WIN32)
/// UTF-16 from the system to UTF-8; unpaired surrogates become U+FFFD.
inline std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}
#endif

}  // namespace dvr
