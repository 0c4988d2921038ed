#include "text/Cp936.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#endif

namespace dvr {

#if defined(_WIN32)

namespace {
std::string convert(std::string_view bytes, UINT from, UINT to) {
    if (bytes.empty()) return {};
    const int wideLength = MultiByteToWideChar(from, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(wideLength, L'\0');
    MultiByteToWideChar(from, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), wideLength);
    const int length = WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string result(length, '\0');
    WideCharToMultiByte(to, 0, wide.data(), wideLength, result.data(), length, nullptr, nullptr);
    return result;
}
}  // namespace

std::string cp936ToUtf8(std::string_view bytes) { return convert(bytes, 936, CP_UTF8); }
std::string utf8ToCp936(std::string_view text) { return convert(text, CP_UTF8, 936); }

#else

namespace {

// Length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
size_t utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

// Converts with iconv, replacing each input sequence it cannot take by `replacement` and
// skipping it, so that broken input never stops the conversion.
std::string convert(std::string_view input, const char* to, const char* from, std::string_view replacement,
                    bool inputIsUtf8) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(input);
    std::string output;
    output.reserve(input.size() * 2);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        output.append(buffer, static_cast<size_t>(out - buffer));
        if (result != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a truncated sequence at the end): replace and skip it.
        output.append(replacement);
        const size_t skip =
            std::min(inLeft, inputIsUtf8 ? utf8SequenceLength(static_cast<unsigned char>(*in)) : size_t{1});
        in += skip;
        inLeft -= skip;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(converter, nullptr, nullptr, &out, &outLeft);
    output.append(buffer, static_cast<size_t>(out - buffer));
    iconv_close(converter);
    return output;
}

}  // namespace

std::string cp936ToUtf8(std::string_view bytes) { return convert(bytes, "UTF-8", "CP936", "\xEF\xBF\xBD", false); }

std::string utf8ToCp936(std::string_view text) { return convert(text, "CP936", "UTF-8", "?", true); }

#endif

}  // namespace dvr
