#pragma once
// Small helpers shared by the host list tests: whole-file reads/writes and the file's integers.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace dvr::test {

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Little-endian 32-bit value as the host file stores it.
inline std::string le32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
            static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
}

/// A row record header with the given size field, numbers and counts (extra header bytes zero).
inline std::string rowHeader(std::int32_t image, std::int32_t selectedImage, std::int32_t state, std::int32_t data,
                             std::int32_t children, std::int32_t texts, std::int32_t headerSize = 24) {
    std::string header = le32(headerSize) + le32(image) + le32(selectedImage) + le32(state) + le32(data) +
                         le32(children) + le32(texts);
    if (headerSize > 24) header.append(static_cast<std::size_t>(headerSize - 24), '\xAB');
    return header;
}

}  // namespace dvr::test
