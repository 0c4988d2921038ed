/*
 * Converts texts between the program's UTF-8 and the library's encoding. Code page 936 work goes
 * to the Cp936 functions, and UTF-8 passes through unchanged. Text from a fixed-width field first
 * loses a trailing cut character, measured by the rules of its encoding, and is then decoded.
 */
#include "sdk/SdkTextEncoding.h"

#include <algorithm>
#include <cctype>

#include "text/Cp936.h"

namespace dvr {

SdkTextEncoding defaultSdkTextEncoding() {
#if defined(_WIN32)
    return SdkTextEncoding::Cp936;
#else
    return SdkTextEncoding::Utf8;
#endif
}

std::optional<SdkTextEncoding> parseSdkTextEncoding(std::string_view name) {
    std::string lower(name);
    // Each char is cast to unsigned char because std::tolower on a negative char is undefined.
    // Only the letters' case changes, so "GBK" matches "gbk".
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "utf-8" || lower == "utf8") return SdkTextEncoding::Utf8;
    if (lower == "cp936" || lower == "gbk" || lower == "936") return SdkTextEncoding::Cp936;
    return std::nullopt;
}

std::string sdkTextEncodingName(SdkTextEncoding encoding) {
    return encoding == SdkTextEncoding::Cp936 ? "cp936" : "utf-8";
}

std::string toSdkText(std::string_view utf8, SdkTextEncoding encoding) {
    return encoding == SdkTextEncoding::Cp936 ? utf8ToCp936(utf8) : std::string(utf8);
}

std::vector<std::string> charactersNotIn(std::string_view utf8, SdkTextEncoding encoding) {
    if (encoding == SdkTextEncoding::Cp936) return charactersNotInCp936(utf8);
    return {};
}

std::string fromSdkText(std::string_view bytes, SdkTextEncoding encoding) {
    return encoding == SdkTextEncoding::Cp936 ? cp936ToUtf8(bytes) : std::string(bytes);
}

namespace {

// The length of `bytes` without a UTF-8 sequence that is missing its last bytes at the end:
// a lead byte among the last three whose sequence is longer than what follows it, followed
// only by continuation bytes.
std::size_t utf8CompleteLength(std::string_view bytes) {
    const std::size_t size = bytes.size();
    // Example: a text ending E4 B8. At back 1, B8 is a continuation byte. At back 2, E4 needs 3
    // bytes, more than 2, so the length drops by 2. Ending E4 B8 AD, the lead byte is reached at
    // back 3, and 3 is not more than 3, so the text is kept.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        // ASCII and bytes that cannot start a sequence (C0, C1, F5 and up) count as needing 1, so
        // they never shorten the text.
        const std::size_t needed = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 && byte <= 0xEF ? 3
                                   : byte >= 0xC2 && byte <= 0xDF                   ? 2
                                                                                    : 1;
        return needed > back ? size - back : size;
    }
    // Empty input, or a tail of only continuation bytes, is returned at full length.
    return size;
}

}  // namespace

std::string_view withoutCutCharacter(std::string_view bytes, SdkTextEncoding encoding) {
    const std::size_t length =
        encoding == SdkTextEncoding::Cp936 ? cp936CompleteLength(bytes) : utf8CompleteLength(bytes);
    return bytes.substr(0, length);
}

std::string fromSdkFieldText(std::string_view bytes, SdkTextEncoding encoding) {
    return fromSdkText(withoutCutCharacter(bytes, encoding), encoding);
}

}  // namespace dvr
