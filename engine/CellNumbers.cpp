/*
 * Reads a 32-bit integer from cell text after trimming spaces and tabs; strictToInt throws
 * ConversionError on unreadable text, and toIntOr returns the fallback instead.
 */
#include "CellNumbers.h"

#include <charconv>
#include <optional>

namespace dvr {

namespace {
std::optional<std::int32_t> parseInt(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // from_chars takes no leading plus, so "+42" is cut to "42" here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text such as "12a" and values outside the int32 range both end here.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
}  // namespace

std::int32_t strictToInt(std::string_view text) {
    if (const auto value = parseInt(text)) return *value;
    throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

std::int32_t toIntOr(std::string_view text, std::int32_t fallback) { return parseInt(text).value_or(fallback); }

}  // namespace dvr
