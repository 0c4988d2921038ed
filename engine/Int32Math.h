#pragma once
// The engine's counters are signed 32-bit and wrap like the DVR tool's arithmetic always did;
// doing the wrap through unsigned values keeps it well-defined in C++. Division truncates
// toward zero and throws where the hardware would trap, so callers can guard it.

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace dvr {

constexpr std::int32_t add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t mul32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

/// Raised by div32 for a zero divisor or the one quotient that does not fit.
class DivisionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr std::int32_t div32(std::int32_t a, std::int32_t b) {
    if (b == 0) throw DivisionError("Division by zero");
    if (b == -1 && a == std::numeric_limits<std::int32_t>::min()) throw DivisionError("Integer overflow");
    return a / b;
}

}  // namespace dvr
