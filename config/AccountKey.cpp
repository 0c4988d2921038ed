#include "config/AccountKey.h"

namespace dvr {

namespace {

constexpr char kEscape = '_';

bool keptAsIs(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '-';
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;  // lower case is not what we write, so a key holding it is not ours
}

}  // namespace

std::string encodeAccountKey(std::string_view address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key;
    key.reserve(address.size());
    for (const char character : address) {
        const auto byte = static_cast<unsigned char>(character);
        if (keptAsIs(byte)) {
            key += character;
        } else {
            key += kEscape;
            key += kHex[byte >> 4];
            key += kHex[byte & 0x0F];
        }
    }
    return key;
}

std::optional<std::string> decodeAccountKey(std::string_view key) {
    std::string address;
    address.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto byte = static_cast<unsigned char>(key[i]);
        if (keptAsIs(byte)) {
            address += key[i];
            continue;
        }
        // An escape needs its two digits; anything else is not a key this program wrote.
        if (key[i] != kEscape || i + 2 >= key.size()) return std::nullopt;
        const int high = hexValue(key[i + 1]);
        const int low = hexValue(key[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        address += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (address.empty()) return std::nullopt;
    return address;
}

}  // namespace dvr
