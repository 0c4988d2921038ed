/*
 * Writes a folder as an uncompressed (stored) zip archive and reads entries of such archives back,
 * streaming data in 4 MiB blocks and computing CRC-32 along the way. writeStoredZip writes each
 * file's local header, copies its bytes, seeks back to patch in the CRC, and finally writes the
 * central directory and end record. It switches to zip64 fields only where a size, offset or count
 * overflows its classic field. Names are sorted and times fixed so two zips of one folder come out
 * alike. StoredZipReader finds the end record in the file's tail, follows a zip64 locator when one
 * is needed, and parses the central directory into entries, which read then streams one at a time
 * with a CRC check.
 */
#include "evidence/StoredZip.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string_view>

#include "text/NewFileBeside.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint16_t kUtf8Names = 0x0800;
// A 32-bit field holding all ones means its real value is in the zip64 extra field.
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kBlockBytes = 4 << 20;

struct FileCloser {
    void operator()(std::FILE* stream) const {
        if (stream) std::fclose(stream);
    }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

std::FILE* openFile(const std::filesystem::path& file, const char* mode) {
#if defined(_WIN32)
    return _wfopen(file.c_str(), std::wstring(mode, mode + std::char_traits<char>::length(mode)).c_str());
#else
    return std::fopen(file.c_str(), mode);
#endif
}

bool seekTo(std::FILE* stream, std::uint64_t offset) {
#if defined(_WIN32)
    return _fseeki64(stream, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::uint64_t positionOf(std::FILE* stream) {
#if defined(_WIN32)
    return static_cast<std::uint64_t>(_ftelli64(stream));
#else
    return static_cast<std::uint64_t>(ftello(stream));
#endif
}

// Built once on first use: entry i is the CRC-32 remainder of byte value i under the reflected
// polynomial that zip uses.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> built{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            built[i] = value;
        }
        return built;
    }();
    return table;
}

// Appends integers least significant byte first, as every zip field is stored; u16(20) adds the
// bytes 14 00.
class Bytes {
public:
    Bytes& u16(std::uint16_t value) {
        for (int i = 0; i < 2; ++i) text_ += static_cast<char>(value >> (8 * i) & 0xFF);
        return *this;
    }
    Bytes& u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) text_ += static_cast<char>(value >> (8 * i) & 0xFF);
        return *this;
    }
    Bytes& u64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) text_ += static_cast<char>(value >> (8 * i) & 0xFF);
        return *this;
    }
    Bytes& text(const std::string& value) {
        text_ += value;
        return *this;
    }
    const std::string& bytes() const { return text_; }

private:
    std::string text_;
};

// Reads a little-endian integer of `length` bytes; the bytes 50 4B 03 04 give 0x04034B50.
std::uint64_t readLittle(const unsigned char* at, int length) {
    std::uint64_t value = 0;
    for (int i = length - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// What the central directory needs about each copied file; offset is where its local header
// starts.
struct Written {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint64_t offset = 0;
};

// 1980-01-01 00:00: the package's own files carry their hashes; a time here would only make
// two zips of one package differ.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

}  // namespace

std::uint32_t zipCrc32(std::uint32_t crc, const char* bytes, std::size_t length) {
    const auto& table = crcTable();
    // Inverting on entry and exit lets calls chain: starting from 0 and feeding a file block by
    // block gives the same value as one call over the whole file.
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void writeStoredZip(const std::filesystem::path& folder, const std::filesystem::path& zipFile) {
    std::vector<std::string> names;
    // Only regular files go in, named relative to the folder with forward slashes; directories get
    // no entries of their own.
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        if (item.is_regular_file()) names.push_back(utf8FromPath(std::filesystem::relative(item.path(), folder).generic_u8string()));
    // Sorted so that entry order does not depend on the order the file system lists files.
    std::sort(names.begin(), names.end());

    FilePointer out(openNewFile(zipFile));
    if (!out) throw std::runtime_error("Cannot create " + utf8FromPath(zipFile));
    // Every write goes through put, so a short write anywhere throws, leaving the partial zip file
    // on disk.
    auto put = [&](std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size())
            throw std::runtime_error("Cannot write " + utf8FromPath(zipFile) + " (is the disk full?)");
    };
    const auto block = std::make_unique_for_overwrite<char[]>(kBlockBytes);
    std::vector<Written> written;
    for (const std::string& name : names) {
        const std::filesystem::path source = folder / pathFromUtf8(name);
        Written entry{name, std::filesystem::file_size(source), 0, positionOf(out.get())};
        // Files of 0xFFFFFFFF bytes or more need zip64, because that value itself is the overflow
        // marker.
        const bool zip64 = entry.size >= kMax32;
        Bytes header;
        // Version 45 is what zip64 requires, 20 otherwise. Method 0 means stored, and the CRC is
        // written as 0 for now and patched after the copy.
        header.u32(kLocalHeader).u16(zip64 ? 45 : 20).u16(kUtf8Names).u16(0).u16(kDosTime).u16(kDosDate).u32(0);
        header.u32(zip64 ? kMax32 : static_cast<std::uint32_t>(entry.size));
        header.u32(zip64 ? kMax32 : static_cast<std::uint32_t>(entry.size));
        header.u16(static_cast<std::uint16_t>(name.size())).u16(zip64 ? 20 : 0).text(name);
        // Zip64 extra field, id 1, 16 bytes: the uncompressed size and then the compressed size,
        // which are equal here.
        if (zip64) header.u16(0x0001).u16(16).u64(entry.size).u64(entry.size);
        put(header.bytes());

        FilePointer in(openFile(source, "rb"));
        if (!in) throw std::runtime_error("Cannot read " + utf8FromPath(source));
        std::uint64_t copied = 0;
        for (;;) {
            const std::size_t got = std::fread(block.get(), 1, kBlockBytes, in.get());
            entry.crc = zipCrc32(entry.crc, block.get(), got);
            put(std::string_view(block.get(), got));
            copied += got;
            // A short read ends the copy. When the size is an exact multiple of 4 MiB, the last
            // pass reads 0 bytes, which leaves the CRC unchanged.
            if (got < kBlockBytes) break;
        }
        // The header already states the size taken from file_size, so a file that grew or shrank
        // during the copy stops the zip.
        if (std::ferror(in.get()) || copied != entry.size) throw std::runtime_error("Cannot read " + utf8FromPath(source) + " whole");
        // The CRC is known only now: back into the local header, then on at the end.
        const std::uint64_t end = positionOf(out.get());
        Bytes crc;
        crc.u32(entry.crc);
        // The CRC sits 14 bytes into the local header, after signature 4, version 2, flags 2,
        // method 2, time 2 and date 2 bytes.
        if (!seekTo(out.get(), entry.offset + 14)) throw std::runtime_error("Cannot write " + utf8FromPath(zipFile));
        put(crc.bytes());
        if (!seekTo(out.get(), end)) throw std::runtime_error("Cannot write " + utf8FromPath(zipFile));
        written.push_back(std::move(entry));
    }

    const std::uint64_t directoryOffset = positionOf(out.get());
    for (const Written& entry : written) {
        const bool bigSize = entry.size >= kMax32;
        // Only the central record carries the offset. From 0xFFFFFFFF bytes on, the offset also
        // moves into the zip64 field, after the two sizes.
        const bool bigOffset = entry.offset >= kMax32;
        Bytes extra;
        if (bigSize || bigOffset) {
            extra.u16(0x0001).u16(static_cast<std::uint16_t>((bigSize ? 16 : 0) + (bigOffset ? 8 : 0)));
            if (bigSize) extra.u64(entry.size).u64(entry.size);
            if (bigOffset) extra.u64(entry.offset);
        }
        const std::uint16_t needed = bigSize || bigOffset ? 45 : 20;
        Bytes header;
        // Version made by 3<<8|45: the high byte 3 marks Unix attributes, which lets 0100644<<16
        // below mark each entry as a regular file with mode rw-r--r--.
        header.u32(kCentralHeader).u16(static_cast<std::uint16_t>(3 << 8 | 45)).u16(needed).u16(kUtf8Names).u16(0);
        header.u16(kDosTime).u16(kDosDate).u32(entry.crc);
        header.u32(bigSize ? kMax32 : static_cast<std::uint32_t>(entry.size));
        header.u32(bigSize ? kMax32 : static_cast<std::uint32_t>(entry.size));
        header.u16(static_cast<std::uint16_t>(entry.name.size())).u16(static_cast<std::uint16_t>(extra.bytes().size()));
        header.u16(0).u16(0).u16(0).u32(0100644u << 16);
        header.u32(bigOffset ? kMax32 : static_cast<std::uint32_t>(entry.offset)).text(entry.name).text(extra.bytes());
        put(header.bytes());
    }
    const std::uint64_t directoryEnd = positionOf(out.get());
    const std::uint64_t directorySize = directoryEnd - directoryOffset;
    // A count of 0xFFFF entries or more also needs zip64, because the classic count is 16 bits and
    // 0xFFFF is its marker.
    const bool zip64 = written.size() >= 0xFFFF || directoryOffset >= kMax32 || directorySize >= kMax32;
    if (zip64) {
        Bytes record;
        // In the zip64 end record, 44 is its length after the size field (56 − 12). The locator
        // points at directoryEnd because the record begins right after the directory.
        record.u32(kZip64EndOfDirectory).u64(44).u16(static_cast<std::uint16_t>(3 << 8 | 45)).u16(45).u32(0).u32(0);
        record.u64(written.size()).u64(written.size()).u64(directorySize).u64(directoryOffset);
        record.u32(kZip64Locator).u32(0).u64(directoryEnd).u32(1);
        put(record.bytes());
    }
    Bytes end;
    const auto count = static_cast<std::uint16_t>(zip64 ? 0xFFFF : written.size());
    end.u32(kEndOfDirectory).u16(0).u16(0).u16(count).u16(count);
    end.u32(zip64 ? kMax32 : static_cast<std::uint32_t>(directorySize));
    end.u32(zip64 ? kMax32 : static_cast<std::uint32_t>(directoryOffset)).u16(0);
    put(end.bytes());
    if (!flushToDisk(out.get()) || std::fclose(out.release()) != 0)
        throw std::runtime_error("Cannot write " + utf8FromPath(zipFile) + " (is the disk full?)");
}

StoredZipReader::StoredZipReader(const std::filesystem::path& zipFile) : file_(zipFile) {
    const std::string where = utf8FromPath(zipFile);
    FilePointer in(openFile(zipFile, "rb"));
    if (!in) throw std::runtime_error("Cannot open " + where);
    const std::uint64_t size = std::filesystem::file_size(zipFile);
    // The end record is 22 bytes plus a comment of up to 65535 bytes. The extra 20 bytes cover the
    // zip64 locator just before it, so one read of the tail holds both.
    const std::uint64_t tailLength = std::min<std::uint64_t>(size, 65535 + 22 + 20);
    std::string tail(tailLength, '\0');
    if (!seekTo(in.get(), size - tailLength) || std::fread(tail.data(), 1, tailLength, in.get()) != tailLength)
        throw std::runtime_error("Cannot read " + where);
    std::size_t endAt = std::string::npos;
    // The search runs backwards from the last position where a 22-byte record fits, so the
    // candidate nearest the end wins. A file under 22 bytes yields no candidate.
    for (std::size_t i = tailLength >= 22 ? tailLength - 22 + 1 : 0; i-- > 0;)
        if (readLittle(reinterpret_cast<const unsigned char*>(tail.data()) + i, 4) == kEndOfDirectory) {
            endAt = i;
            break;
        }
    if (endAt == std::string::npos) throw std::runtime_error(where + " is not a zip file (no end of its directory)");
    const auto* end = reinterpret_cast<const unsigned char*>(tail.data()) + endAt;
    // In the end record, the total entry count is at +10, the directory size at +12 and the
    // directory offset at +16.
    std::uint64_t count = readLittle(end + 10, 2);
    std::uint64_t directorySize = readLittle(end + 12, 4);
    std::uint64_t directoryOffset = readLittle(end + 16, 4);
    // The zip64 record is used only when a classic field holds its marker and a locator sits in
    // the 20 bytes just before the end record.
    if ((count == 0xFFFF || directorySize == kMax32 || directoryOffset == kMax32) && endAt >= 20 &&
        readLittle(end - 20, 4) == kZip64Locator) {
        const std::uint64_t recordAt = readLittle(end - 20 + 8, 8);
        unsigned char record[56];
        if (!seekTo(in.get(), recordAt) || std::fread(record, 1, sizeof record, in.get()) != sizeof record ||
            readLittle(record, 4) != kZip64EndOfDirectory)
            throw std::runtime_error(where + " has a damaged zip64 directory");
        // Zip64 end record layout: total entries at +32, directory size at +40 and offset at +48,
        // filling the 56 bytes read.
        count = readLittle(record + 32, 8);
        directorySize = readLittle(record + 40, 8);
        directoryOffset = readLittle(record + 48, 8);
    }
    if (directoryOffset + directorySize > size) throw std::runtime_error(where + " is cut short (its directory is missing)");
    std::string directory(directorySize, '\0');
    if (!seekTo(in.get(), directoryOffset) || std::fread(directory.data(), 1, directorySize, in.get()) != directorySize)
        throw std::runtime_error("Cannot read " + where);
    const auto* at = reinterpret_cast<const unsigned char*>(directory.data());
    const auto* stop = at + directory.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        // Each central record has 46 fixed bytes followed by the name, extra field and comment.
        // Both length checks keep every read inside the directory buffer.
        if (stop - at < 46 || readLittle(at, 4) != kCentralHeader) throw std::runtime_error(where + " has a damaged directory");
        StoredZipEntry entry;
        entry.method = static_cast<std::uint16_t>(readLittle(at + 10, 2));
        entry.crc32 = static_cast<std::uint32_t>(readLittle(at + 16, 4));
        std::uint64_t compressed = readLittle(at + 20, 4);
        entry.size = readLittle(at + 24, 4);
        const std::size_t nameLength = readLittle(at + 28, 2), extraLength = readLittle(at + 30, 2),
                          commentLength = readLittle(at + 32, 2);
        entry.localHeaderOffset = readLittle(at + 42, 4);
        if (static_cast<std::size_t>(stop - at) < 46 + nameLength + extraLength + commentLength)
            throw std::runtime_error(where + " has a damaged directory");
        entry.name.assign(reinterpret_cast<const char*>(at + 46), nameLength);
        // Zip64 fields come in this order, each only where its 32-bit field is full.
        const unsigned char* extra = at + 46 + nameLength;
        const unsigned char* extraEnd = extra + extraLength;
        while (extraEnd - extra >= 4) {
            const std::size_t id = readLittle(extra, 2), length = readLittle(extra + 2, 2);
            const unsigned char* field = extra + 4;
            if (static_cast<std::size_t>(extraEnd - field) < length) break;
            if (id == 0x0001) {
                const unsigned char* fieldEnd = field + length;
                // A pointer advances only after a value is taken, so for an entry whose size fits
                // but whose offset overflows, the first eight bytes are read as the offset.
                if (entry.size == kMax32 && fieldEnd - field >= 8) entry.size = readLittle(field, 8), field += 8;
                if (compressed == kMax32 && fieldEnd - field >= 8) compressed = readLittle(field, 8), field += 8;
                if (entry.localHeaderOffset == kMax32 && fieldEnd - field >= 8) entry.localHeaderOffset = readLittle(field, 8);
            }
            extra += 4 + length;
        }
        // For a stored entry the two sizes must agree, since read copies entry.size bytes straight
        // from the data.
        if (entry.method == 0 && compressed != entry.size) throw std::runtime_error(where + " has a damaged directory");
        entries_.push_back(std::move(entry));
        at += 46 + nameLength + extraLength + commentLength;
    }
}

bool StoredZipReader::read(const StoredZipEntry& entry, const std::function<void(const char*, std::size_t)>& sink) const {
    // Only stored entries can be read; any other method gives false without opening the file.
    if (entry.method != 0) return false;
    FilePointer in(openFile(file_, "rb"));
    unsigned char header[30];
    if (!in || !seekTo(in.get(), entry.localHeaderOffset) || std::fread(header, 1, sizeof header, in.get()) != sizeof header ||
        readLittle(header, 4) != kLocalHeader)
        return false;
    // The local header's own name and extra lengths, at +26 and +28, are used because its extra
    // field can differ in size from the central one.
    const std::uint64_t dataAt = entry.localHeaderOffset + 30 + readLittle(header + 26, 2) + readLittle(header + 28, 2);
    if (!seekTo(in.get(), dataAt)) return false;
    const auto block = std::make_unique_for_overwrite<char[]>(kBlockBytes);
    std::uint64_t left = entry.size;
    std::uint32_t crc = 0;
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockBytes));
        const std::size_t got = std::fread(block.get(), 1, want, in.get());
        if (got != want) return false;
        crc = zipCrc32(crc, block.get(), got);
        sink(block.get(), got);
        left -= got;
    }
    // The sink has already received the data when a short read or a CRC mismatch gives false, so
    // on false the caller must discard what it was given.
    return crc == entry.crc32;
}

}  // namespace dvr
