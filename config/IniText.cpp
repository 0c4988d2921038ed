/*
 * Converts keys and values between the program's UTF-8 text and the escaped form QSettings writes
 * in its INI files, in both directions. Writing walks the text one code point at a time
 * (nextCodePoint). It keeps the allowed key characters and escapes the rest as %XX or as %UXXXX
 * per UTF-16 unit, and escapes values with C-style backslash escapes. Reading feeds decoded bytes
 * and 16-bit units through one Utf16UnitsToUtf8 per call, which joins surrogate pairs and turns a
 * lone half into U+FFFD; its flush must run at the end so a held half is not lost. Input whose
 * meaning would silently change raises IniSyntaxError.
 */
#include "config/IniText.h"

#include <cstdint>

namespace dvr {

namespace {

// Keys are written with upper-case hex digits and value escapes with lower-case ones; the readers
// accept either through hexValue.
constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// Returns -1 for any non-hex character, so callers use it both to test and to convert: 'b' and 'B'
// both give 11.
int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Picks 1 to 4 bytes by range: U+00E9 is below 0x800, so it becomes 0xC0|3 = 0xC3 and 0x80|0x29 =
// 0xA9. The largest value callers build, from a joined pair, is 0x10FFFF.
void appendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Escapes name UTF-16 units (QSettings works on QString); a pair of them is one character,
// and a half of a pair that stands alone is no character at all.
class Utf16UnitsToUtf8 {
public:
    explicit Utf16UnitsToUtf8(std::string& out) : out_(out) {}
    // A low half right after a held high half joins into one code point: 0xD83D then 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other unit first flushes a held high half as
    // U+FFFD, then is either held (high half), replaced by U+FFFD (lone low half) or encoded.
    void unit(std::uint32_t unit) {
        // Escapes such as \x can build wider numbers; only the low 16 bits count, so \x12345 is
        // the unit 0x2345.
        unit &= 0xFFFF;
        if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_) {
            appendUtf8(out_, 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
            highSurrogate_ = 0;
            return;
        }
        flush();
        if (unit >= 0xD800 && unit <= 0xDBFF) highSurrogate_ = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF) appendUtf8(out_, 0xFFFD);
        else appendUtf8(out_, unit);
    }
    // Ends any pending pair first, so a held high half is written as U+FFFD before this byte; the
    // byte itself goes out unchanged, which lets raw UTF-8 pass through.
    void byte(char byte) {
        flush();
        out_ += byte;
    }
    // Lets unescapeIniValue know that characters still to come will land after the current end of
    // the text.
    bool waitingForPair() const { return highSurrogate_ != 0; }
    // Must run once after the last input, or a trailing high half is dropped instead of becoming
    // U+FFFD.
    void flush() {
        if (highSurrogate_) appendUtf8(out_, 0xFFFD);
        highSurrogate_ = 0;
    }

private:
    std::string& out_;
    // Zero means nothing is held; a real high half is never zero, since it lies in 0xD800 to
    // 0xDBFF.
    std::uint32_t highSurrogate_ = 0;
};

// The next character of a UTF-8 text; a byte that starts no valid sequence stands for itself
// (as Latin-1), so every input has an escaping.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& i) {
    // The top bits of the lead byte give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4. A continuation or other byte gives 0 and falls back to one byte, as does a
    // sequence cut off by the end of the text.
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return lead;
    }
    // (0x7F >> length) keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
    std::uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    return codePoint;
}

// '/' is handled before this check as the group separator; every character not listed here is
// escaped.
bool keptInKey(std::uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// Emits four digits from the top nibble down: 0x4E2D gives %U4E2D.
void appendUnitEscape(std::string& out, std::uint32_t unit) {
    out += "%U";
    for (int shift = 12; shift >= 0; shift -= 4) out += kUpperHex[(unit >> shift) & 0xF];
}

// Only space and tab count as blanks for skipping and trimming; newlines come from escapes and are
// kept.
bool isSpace(char c) { return c == ' ' || c == '\t'; }

// What QSettings turns a '@' text into: "@@" is an escaped '@'; "@Name(...)" is a stored value
// of another kind (bytes, a rectangle, a serialised variant), which is not a setting of ours.
void removeAtEscape(std::string& text) {
    if (text.empty() || text.front() != '@') return;
    // "@@x" loses its first '@' and becomes "@x", undoing the doubling in escapeIniValue.
    if (text.size() > 1 && text[1] == '@') {
        text.erase(0, 1);
        return;
    }
    // Only letters then '(' and a final ')' mark a typed value such as @ByteArray(...). "@home" or
    // "@(x)" stay as ordinary text, and the error names only the type, never the value.
    std::size_t nameEnd = 1;
    while (nameEnd < text.size() && ((text[nameEnd] >= 'A' && text[nameEnd] <= 'Z') ||
                                     (text[nameEnd] >= 'a' && text[nameEnd] <= 'z')))
        ++nameEnd;
    if (nameEnd > 1 && nameEnd < text.size() && text[nameEnd] == '(' && text.back() == ')')
        throw IniSyntaxError("the value is a stored " + text.substr(1, nameEnd - 1) + ", not a text");
}

}  // namespace

std::string escapeIniKey(std::string_view key) {
    std::string written;
    written.reserve(key.size() + key.size() / 2);
    for (std::size_t i = 0; i < key.size();) {
        const std::uint32_t c = nextCodePoint(key, i);
        if (c == '/') {
            written += '\\';
        } else if (keptInKey(c)) {
            written += static_cast<char>(c);
        } else if (c <= 0xFF) {
            written += '%';
            written += kUpperHex[c >> 4];
            written += kUpperHex[c & 0xF];
        } else if (c <= 0xFFFF) {
            appendUnitEscape(written, c);
        } else {
            appendUnitEscape(written, 0xD800 + ((c - 0x10000) >> 10));
            appendUnitEscape(written, 0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return written;
}

// Plain bytes and escaped units share one converter, so a %U high half followed by a plain byte is
// written as U+FFFD before that byte.
std::string unescapeIniKey(std::string_view written) {
    std::string key;
    Utf16UnitsToUtf8 units(key);
    for (std::size_t i = 0; i < written.size();) {
        const char c = written[i];
        if (c == '\\') {
            units.byte('/');
            ++i;
        } else if (c != '%') {
            units.byte(c);
            ++i;
        } else if (i + 1 < written.size() && written[i + 1] == 'U') {
            if (i + 6 > written.size()) throw IniSyntaxError("a key has an unfinished %U escape");
            std::uint32_t unit = 0;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const int digit = hexValue(written[k]);
                if (digit < 0) throw IniSyntaxError("a key has a %U escape without four hex digits");
                unit = unit * 16 + static_cast<std::uint32_t>(digit);
            }
            units.unit(unit);
            i += 6;
        } else {
            // A position past the end counts as non-hex, so a '%' at the end or followed by one
            // digit throws instead of reading beyond the text.
            const int high = i + 1 < written.size() ? hexValue(written[i + 1]) : -1;
            const int low = i + 2 < written.size() ? hexValue(written[i + 2]) : -1;
            if (high < 0 || low < 0) throw IniSyntaxError("a key has a '%' without two hex digits");
            units.unit(static_cast<std::uint32_t>(high * 16 + low));
            i += 3;
        }
    }
    // Writes a trailing unpaired high half as U+FFFD before the result is returned.
    units.flush();
    return key;
}

std::string escapeIniValue(std::string_view text) {
    std::string written;
    written.reserve(text.size() + 2);
    // Doubling a leading '@' keeps removeAtEscape on reading from taking the value for a typed
    // one.
    if (!text.empty() && text.front() == '@') written += '@';
    bool needsQuotes = false;
    bool escapeNextIfHex = false;
    const auto appendHexEscape = [&written](unsigned char byte) {
        written += "\\x";
        // Bytes below 0x10 get a single digit: 0x05 is written \x5.
        if (byte >= 0x10) written += kLowerHex[byte >> 4];
        written += kLowerHex[byte & 0xF];
    };
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Checks the original characters, so the quotes are decided by the text, not by its
        // escaping.
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        // After \0 or a \x escape, every following hex digit is itself written as \x, and the flag
        // stays set. The reader's \x takes all hex digits that follow: 0x01 then "ab" becomes
        // \x1\x61\x62, where \x1ab would read back as one unit 0x1AB.
        if (escapeNextIfHex && hexValue(c) >= 0) {
            appendHexEscape(byte);
            continue;
        }
        escapeNextIfHex = false;
        switch (c) {
        case '\0': written += "\\0"; escapeNextIfHex = true; break;
        case '\a': written += "\\a"; break;
        case '\b': written += "\\b"; break;
        case '\f': written += "\\f"; break;
        case '\n': written += "\\n"; break;
        case '\r': written += "\\r"; break;
        case '\t': written += "\\t"; break;
        case '\v': written += "\\v"; break;
        case '"':
        case '\\':
            written += '\\';
            written += c;
            break;
        default:
            if (byte < 0x20) {
                appendHexEscape(byte);
                escapeNextIfHex = true;
            } else {
                written += c;
            }
        }
    }
    // Looks at the escaped text, so a leading tab (already \t) needs no quotes and only a real
    // space does.
    if (needsQuotes || (!written.empty() && (written.front() == ' ' || written.back() == ' ')))
        written = '"' + written + '"';
    return written;
}

// protectedLength is the length trailing trimming may not cut into: everything up to the last
// escaped or quoted character. For example, two spaces, "a b ", two spaces and "; note" gives "a b
// ". The leading blanks and those after the closing quote are skipped, the comment is dropped and
// the quoted trailing space is kept.
std::string unescapeIniValue(std::string_view written) {
    std::string text;
    Utf16UnitsToUtf8 units(text);
    bool quoted = false;
    bool started = false;            // leading blanks are not part of the value
    bool afterClosingQuote = false;  // nor are blanks right after a closing quote
    std::size_t protectedLength = 0; // what trailing blanks may not be trimmed from
    std::size_t i = 0;
    while (i < written.size()) {
        const char c = written[i];
        if (c == '\\') {
            ++i;
            // A backslash that ends the text adds nothing.
            if (i >= written.size()) break;
            const char escaped = written[i++];
            switch (escaped) {
            case 'a': units.byte('\a'); break;
            case 'b': units.byte('\b'); break;
            case 'f': units.byte('\f'); break;
            case 'n': units.byte('\n'); break;
            case 'r': units.byte('\r'); break;
            case 't': units.byte('\t'); break;
            case 'v': units.byte('\v'); break;
            case '"':
            case '?':
            case '\'':
            case '\\': units.byte(escaped); break;
            // Takes every hex digit that follows: \x41 gives 'A'.
            case 'x': {
                std::uint32_t unit = 0;
                while (i < written.size() && hexValue(written[i]) >= 0)
                    unit = (unit << 4) | static_cast<std::uint32_t>(hexValue(written[i++]));
                units.unit(unit);
                break;
            }
            // A backslash before a line break joins the lines; \r\n counts as one break.
            case '\n':
            case '\r':  // a line continued on the next one
                if (escaped == '\r' && i < written.size() && written[i] == '\n') ++i;
                break;
            default:
                // Octal digits are read as long as they continue: \101 gives 'A'.
                if (escaped >= '0' && escaped <= '7') {
                    std::uint32_t unit = static_cast<std::uint32_t>(escaped - '0');
                    while (i < written.size() && written[i] >= '0' && written[i] <= '7')
                        unit = (unit << 3) | static_cast<std::uint32_t>(written[i++] - '0');
                    units.unit(unit);
                }
                // QSettings drops any other escaped character, and so do we.
                break;
            }
            started = true;
            afterClosingQuote = false;
            // An escaped half of a pair is not in the text yet; whatever it becomes is at least
            // three bytes long, none of them a blank.
            protectedLength = text.size() + (units.waitingForPair() ? 3 : 0);
            continue;
        }
        ++i;
        if (c == '"') {
            quoted = !quoted;
            started = true;
            afterClosingQuote = !quoted;
            protectedLength = text.size();
            continue;
        }
        if (!quoted) {
            // ';' starts a comment only outside quotes, so "a;b" in quotes keeps its ';'.
            if (c == ';') break;  // a comment
            if (c == ',')
                throw IniSyntaxError("the value is a list (an unquoted ','), not one text; put it in quotes");
            // Blanks inside unquoted text are kept ("a b"); only leading ones and those right
            // after a closing quote are skipped here.
            if (isSpace(c) && (!started || afterClosingQuote)) continue;
        }
        afterClosingQuote = false;
        started = true;
        units.byte(c);
        // Quoted characters raise the protected length, so blanks inside quotes survive the trim
        // below.
        if (quoted) protectedLength = text.size();
    }
    units.flush();
    // Checked after flush, so an unclosed quote throws even when the text ended with an escape.
    if (quoted) throw IniSyntaxError("the value has a '\"' that is never closed");
    while (text.size() > protectedLength && isSpace(text.back())) text.pop_back();
    // Runs after trimming and unquoting, so a quoted "@@x" still loses one '@'.
    removeAtEscape(text);
    return text;
}

}  // namespace dvr
