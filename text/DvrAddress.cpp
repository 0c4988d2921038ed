#include "text/DvrAddress.h"

#include <charconv>

namespace dvr {

std::optional<std::uint16_t> parsePort(std::string_view text) {
    // from_chars alone would take a leading '-' and let "-1" through to a range check that
    // must then be right; digits only says what a port looks like.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    unsigned long port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::string badPortMessage(std::string_view text) {
    return "port '" + std::string(text) + "' is not a number from 1 to 65535";
}

}  // namespace dvr
