#pragma once
// Text-to-number conversions of cell and field texts.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dvr {

/// Raised by the strict conversion; its text is "'<text>' is not a valid integer value".
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Strict, as the DVR tool's own conversion reads cell texts: leading blanks, an optional '+'
/// or '-', decimal digits within 32 bits, and nothing after them (a trailing blank is an
/// error). Anything else throws ConversionError.
std::int32_t strictToInt(std::string_view text);

/// Lenient: the value, or `fallback` when the text is not a valid integer.
std::int32_t toIntOr(std::string_view text, std::int32_t fallback);

}  // namespace dvr
