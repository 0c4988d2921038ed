#pragma once
// A DVR's network address as every layer passes it on: the host as the user gave it and a port
// that is known to be one a DVR can listen on. Port texts (a dialog's field, a command-line
// option, a host list entry's ":PORT", a remembered task) are read into it once, where they
// come in, by parsePort; nothing after that sees the text again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dvr {

struct DvrAddress {
    std::string host;
    std::uint16_t port = 0;

    friend bool operator==(const DvrAddress&, const DvrAddress&) = default;
};

/// A port text as the number it names: decimal digits only, 1 to 65535. Nullopt for anything
/// else ("75437", "0", "-1", "9901x", " 9901", "").
std::optional<std::uint16_t> parsePort(std::string_view text);

/// What to tell the user about a port text parsePort refused: "port '75437' is not a number
/// from 1 to 65535".
std::string badPortMessage(std::string_view text);

}  // namespace dvr
