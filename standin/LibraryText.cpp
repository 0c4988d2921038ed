/*
 * Converts code page 936 text for the library's callers. Windows gets it unchanged, and other
 * systems get UTF-8 trimmed to the channel-name slot. The Windows helpers convert through UTF-16.
 */
#include "standin/LibraryText.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "sim/WireProtocol.h"
#include "text/Cp936.h"

namespace dvr::standin {

std::string libraryText(const std::string& cp936) {
#if defined(_WIN32)
    return cp936;
#else
    std::string text = cp936ToUtf8(cp936);
    if (text.size() > sim::kChannelNameBytes) {
        std::size_t cut = sim::kChannelNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
#endif
}

#if defined(_WIN32)
std::wstring wideFromCp936(const char* text) {
    const int bytes = static_cast<int>(std::strlen(text));
    if (bytes == 0) return {};
    // The first call only measures the output. With MB_ERR_INVALID_CHARS, invalid input gives 0,
    // and that leads to the empty result.
    const int length = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text, bytes, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0) MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text, bytes, wide.data(), length);
    return wide;
}

std::optional<std::string> utf8FromCp936(const char* text) {
    const std::wstring wide = wideFromCp936(text);
    if (wide.empty()) {
        if (*text != '\0') return std::nullopt;
        return std::string();
    }
    const int wideLength = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), length, nullptr, nullptr);
    return utf8;
}
#endif

}  // namespace dvr::standin
