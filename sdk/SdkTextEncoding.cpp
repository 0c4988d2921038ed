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

}  // namespace dvr
