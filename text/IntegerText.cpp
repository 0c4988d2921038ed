/*
 * Reads cell texts as 32-bit integers. parseInt alone decides what is valid; strictToInt turns a
 * refusal into a ConversionError that quotes the text, while toIntOr returns the caller's fallback
 * instead.
 */
#include "text/IntegerText.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace dvr {

namespace {
// Only spaces and tabs are skipped, and only before the sign; a blank after it, as in "- 1", fails
// the digit check below.
std::optional<std::int32_t> parseInt(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes no sign of its own here: digits must follow the one we took.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    // A 64-bit magnitude lets "2147483648" be read before the sign is applied, so -2147483648 is
    // accepted; digits beyond 64 bits make from_chars report out of range, and the text is
    // refused.
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Anything left after the digits, even a blank or a '.', refuses the text.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}
}  // namespace

std::int32_t strictToInt(std::string_view text) {
    if (const auto value = parseInt(text)) return *value;
    throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

std::int32_t toIntOr(std::string_view text, std::int32_t fallback) { return parseInt(text).value_or(fallback); }

}  // namespace dvr
