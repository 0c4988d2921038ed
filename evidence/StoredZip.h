#pragma once
// A zip of stored (uncompressed) files, written and read by our own few lines: video does not
// compress, every system opens such a zip, and Windows and Linux builds need no library for
// it. Zip64 records are written once a file, an offset or the count needs them, so a package
// of many gigabytes stays one zip. Names are stored as UTF-8 (flag bit 11).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dvr {

/// Writes every regular file below `folder` (sorted by path) into the new file `zipFile`.
/// Throws std::runtime_error naming the file on a read or write error.
void writeStoredZip(const std::filesystem::path& folder, const std::filesystem::path& zipFile);

struct StoredZipEntry {
    std::string name;  // as stored, '/' between components
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;
    std::uint64_t localHeaderOffset = 0;
};

class StoredZipReader {
public:
    /// Reads the zip's central directory. Throws std::runtime_error when it is not a zip we can
    /// read (damaged, compressed entries are reported by method, not refused here).
    explicit StoredZipReader(const std::filesystem::path& zipFile);

    const std::vector<StoredZipEntry>& entries() const { return entries_; }

    /// Feeds the entry's bytes to `sink` in blocks; false when they cannot be read whole or
    /// their CRC-32 differs from the directory's.
    bool read(const StoredZipEntry& entry, const std::function<void(const char*, std::size_t)>& sink) const;

private:
    std::filesystem::path file_;
    std::vector<StoredZipEntry> entries_;
};

/// The CRC-32 (as zip uses it) of `length` bytes, continued from `crc`.
std::uint32_t zipCrc32(std::uint32_t crc, const char* bytes, std::size_t length);

}  // namespace dvr
