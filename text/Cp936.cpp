#include "text/Cp936.h"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace dvr {

#if defined(_WIN32)

namespace {

constexpr UINT kCp936 = 936;

std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

// The system's table gives a character to some bytes that code page 936 leaves undefined (0xFF
// becomes a private-use character), and its default for a broken pair is '?'. Decoding one
// character at a time lets every undefined sequence become U+FFFD, as on other systems.
std::wstring wideFromCp936(std::string_view bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            wide.push_back(lead);
            ++at;
            continue;
        }
        const std::size_t length = IsDBCSLeadByteEx(kCp936, lead) ? 2 : 1;
        wchar_t decoded[2];
        const int got = at + length <= bytes.size()
                            ? MultiByteToWideChar(kCp936, MB_ERR_INVALID_CHARS, bytes.data() + at,
                                                  static_cast<int>(length), decoded, 2)
                            : 0;
        const bool privateUseSingleByte = got == 1 && length == 1 && decoded[0] >= 0xE000 && decoded[0] <= 0xF8FF;
        if (got > 0 && !privateUseSingleByte) {
            wide.append(decoded, static_cast<std::size_t>(got));
            at += length;
        } else {
            wide.push_back(0xFFFD);
            ++at;  // the next byte may start a good character of its own
        }
    }
    return wide;
}

}  // namespace

std::string cp936ToUtf8(std::string_view bytes) { return utf8FromWide(wideFromCp936(bytes)); }

std::string utf8ToCp936(std::string_view text) {
    if (text.empty()) return {};
    // Broken UTF-8 becomes U+FFFD here, and then '?' like any character code page 936 lacks.
    const int size = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), wideLength);
    // A character beyond the 16-bit range is two UTF-16 units, which the system would turn into
    // two '?'; it is one character, so one '?'.
    std::wstring characters;
    characters.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
                          wide[i + 1] <= 0xDFFF;
        characters.push_back(pair ? L'?' : wide[i]);
        if (pair) ++i;
    }
    // No best fit: a character the code page lacks becomes '?', never a look-alike.
    const int count = static_cast<int>(characters.size());
    const int length =
        WideCharToMultiByte(kCp936, WC_NO_BEST_FIT_CHARS, characters.data(), count, nullptr, 0, "?", nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(kCp936, WC_NO_BEST_FIT_CHARS, characters.data(), count, result.data(), length, "?", nullptr);
    return result;
}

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

namespace {

// Length of the well-formed UTF-8 character `text` starts with; 1 for a byte that starts none.
std::size_t utf8CharacterLength(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    }
    if (length == 1 || text.size() < length || byte(1) < low || byte(1) > high) return 1;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 1;
    return length;
}

bool heldByCp936(std::string_view text) { return cp936ToUtf8(utf8ToCp936(text)) == text; }

}  // namespace

std::vector<std::string> charactersNotInCp936(std::string_view text) {
    std::vector<std::string> missing;
    if (heldByCp936(text)) return missing;  // the usual case, in one conversion
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8CharacterLength(text.substr(at));
        const std::string_view character = text.substr(at, length);
        at += length;
        if (heldByCp936(character)) continue;
        const bool wellFormed = length > 1 || static_cast<unsigned char>(character[0]) < 0x80;
        std::string shown = wellFormed ? std::string(character) : std::string("\xEF\xBF\xBD");
        if (std::find(missing.begin(), missing.end(), shown) == missing.end()) missing.push_back(std::move(shown));
    }
    return missing;
}

std::size_t cp936CompleteLength(std::string_view bytes) {
    const auto isLead = [](unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; };
    const auto isTrail = [](unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; };
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (!isLead(byte)) {
            ++at;
        } else if (at + 1 == bytes.size()) {
            return at;  // a lead byte and nothing after it
        } else {
            // A lead byte before a byte that cannot follow it is a broken byte of its own, and
            // the decoder starts afresh at the next one, as here.
            at += isTrail(static_cast<unsigned char>(bytes[at + 1])) ? 2 : 1;
        }
    }
    return bytes.size();
}

}  // namespace dvr
