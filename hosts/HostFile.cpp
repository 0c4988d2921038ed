#include "hosts/HostFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "text/NewFileBeside.h"

namespace fs = std::filesystem;

namespace dvr {

namespace {

const char kStreamReadError[] = "Stream read error";
const char kStreamWriteError[] = "Stream write error";

// Reads from the bytes of the file, checking every length against what is left before
// touching or allocating anything.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - position_; }

    void require(std::size_t count) const {
        if (count > remaining()) throw HostFileError(kStreamReadError);
    }

    std::int32_t int32() {
        require(4);
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes_[position_ + i]);
        position_ += 4;
        return static_cast<std::int32_t>(value);
    }

    std::uint8_t byte() {
        require(1);
        return static_cast<std::uint8_t>(bytes_[position_++]);
    }

    std::string_view take(std::size_t count) {
        require(count);
        const std::string_view taken = bytes_.substr(position_, count);
        position_ += count;
        return taken;
    }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

enum class TextLengthSize { OneByte, FourBytes };

// The least a row record takes in the file: its header size and the six header fields.
constexpr std::size_t kMinRowBytes = 4 + kHostRowHeaderSize;

struct RowHeader {
    std::int32_t imageIndex = 0;
    std::int32_t selectedImageIndex = 0;
    std::int32_t stateIndex = 0;
    std::int32_t userData = 0;
    std::int32_t childCount = 0;
    std::int32_t textCount = 0;
};

// Reads the row records in two walks over the bytes. The first stores nothing but how many
// rows each list (the top level, each row's children) really gets before the data ends; the
// second reserves exactly that and reads the rows. So memory follows what the file holds, never
// what its counts claim: a row that claims two billion children, or a chain of rows that each
// claim the rest of the file, costs no more than the rows that are there.
//
// A negative row, text or child count reads nothing for it, as the grid's own reader did: its
// counting loop simply runs zero times.
class HostListReader {
public:
    explicit HostListReader(std::string_view bytes) : bytes_(bytes) {}

    void read(std::vector<HostRow>& rows) {
        // One count per list: the top level and each row's children.
        listSizes_.reserve(1 + bytes_.size() / kMinRowBytes);
        try {
            ByteReader reader(bytes_);
            measureRows(reader, readRowCount(reader), 1);
        } catch (const HostFileError&) {
            // The second walk stops at the same place with the same error.
        }
        ByteReader reader(bytes_);
        readRows(reader, readRowCount(reader), 1, rows);
    }

private:
    std::int32_t readRowCount(ByteReader& reader) {
        const std::int32_t first = reader.int32();
        // Any negative first value marks the four-byte layout; otherwise it is the row count.
        lengthSize_ = first < 0 ? TextLengthSize::FourBytes : TextLengthSize::OneByte;
        return first < 0 ? reader.int32() : first;
    }

    void measureRows(ByteReader& reader, std::int32_t count, int depth) {
        const std::size_t list = listSizes_.size();
        listSizes_.push_back(0);
        for (std::int32_t i = 0; i < count; ++i) {
            // Counted once begun: a row whose children then fail is still kept by the reader.
            ++listSizes_[list];
            const RowHeader header = readHeader(reader, depth);
            for (std::int32_t t = 0; t < header.textCount; ++t) reader.take(textLength(reader));
            measureRows(reader, header.childCount, depth + 1);
        }
    }

    void readRows(ByteReader& reader, std::int32_t count, int depth, std::vector<HostRow>& rows) {
        rows.reserve(rows.size() + listSizes_.at(nextList_++));
        for (std::int32_t i = 0; i < count; ++i) {
            const RowHeader header = readHeader(reader, depth);
            HostRow row;
            row.imageIndex = header.imageIndex;
            row.selectedImageIndex = header.selectedImageIndex;
            row.stateIndex = header.stateIndex;
            row.userData = header.userData;
            readTexts(reader, header.textCount, row.texts);
            // The row counts as read once its texts are; its children are then read into it.
            rows.push_back(std::move(row));
            readRows(reader, header.childCount, depth + 1, rows.back().children);
        }
    }

    RowHeader readHeader(ByteReader& reader, int depth) const {
        if (depth > kMaxHostRowDepth)
            throw HostFileError("Corrupt host file: rows nested deeper than " + std::to_string(kMaxHostRowDepth) +
                                " levels");
        const std::int32_t headerSize = reader.int32();
        if (headerSize < kHostRowHeaderSize)
            throw HostFileError("Corrupt host file: row header size " + std::to_string(headerSize) + " is below " +
                                std::to_string(kHostRowHeaderSize));
        reader.require(static_cast<std::size_t>(headerSize));
        RowHeader header;
        header.imageIndex = reader.int32();
        header.selectedImageIndex = reader.int32();
        header.stateIndex = reader.int32();
        header.userData = reader.int32();
        header.childCount = reader.int32();
        header.textCount = reader.int32();
        reader.take(static_cast<std::size_t>(headerSize - kHostRowHeaderSize));  // fields we do not know
        return header;
    }

    // Walks the texts once more to learn their size, then stores them with one exact allocation.
    void readTexts(ByteReader& reader, std::int32_t count, HostTexts& texts) const {
        if (count <= 0) return;
        ByteReader ahead = reader;
        std::size_t totalBytes = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::size_t length = textLength(ahead);
            ahead.take(length);
            totalBytes += length;
        }
        texts.reserve(static_cast<std::size_t>(count), totalBytes);
        for (std::int32_t i = 0; i < count; ++i) texts.appendFileBytes(reader.take(textLength(reader)));
    }

    std::size_t textLength(ByteReader& reader) const {
        if (lengthSize_ == TextLengthSize::OneByte) return reader.byte();
        const std::int32_t length = reader.int32();
        if (length < 0) throw HostFileError("Corrupt host file: negative text length");
        return static_cast<std::size_t>(length);
    }

    std::string_view bytes_;
    TextLengthSize lengthSize_ = TextLengthSize::FourBytes;
    std::vector<std::uint32_t> listSizes_;  // in the order the lists are met
    std::size_t nextList_ = 0;
};

void putInt32(std::string& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

std::int32_t checkedCount(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw HostFileError(kStreamWriteError);
    return static_cast<std::int32_t>(count);
}

void writeRow(std::string& out, const HostRow& row) {
    putInt32(out, kHostRowHeaderSize);
    putInt32(out, row.imageIndex);
    putInt32(out, row.selectedImageIndex);
    putInt32(out, row.stateIndex);
    putInt32(out, row.userData);
    putInt32(out, checkedCount(row.children.size()));
    putInt32(out, checkedCount(row.texts.size()));
    for (std::size_t i = 0; i < row.texts.size(); ++i) {
        const std::string bytes = row.texts.fileBytes(i);
        putInt32(out, checkedCount(bytes.size()));
        out += bytes;
    }
    for (const HostRow& child : row.children) writeRow(out, child);
}

}  // namespace

std::string readHostFileBytes(const fs::path& file) {
    const std::string cannotOpen = "Cannot open file " + file.string();
    const auto tooLarge = [&file] {
        return HostFileError("Host file " + file.string() + " is larger than " +
                             std::to_string(kMaxHostFileSize / (1024 * 1024)) +
                             " MB, far more than any host list; it was not loaded");
    };
    std::error_code error;
    if (fs::is_directory(file, error)) throw HostFileError(cannotOpen);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw HostFileError(cannotOpen);
    const std::uintmax_t reportedSize = fs::file_size(file, error);
    if (!error && reportedSize > kMaxHostFileSize) throw tooLarge();
    // The reported size is only a hint (the file may grow meanwhile, or be a pipe): read at most
    // one byte past the limit, which is enough to refuse it.
    std::string bytes;
    if (!error) bytes.reserve(static_cast<std::size_t>(reportedSize));
    char piece[64 * 1024];
    while (bytes.size() <= kMaxHostFileSize) {
        const std::size_t wanted = std::min(sizeof piece, kMaxHostFileSize + 1 - bytes.size());
        if (in.read(piece, static_cast<std::streamsize>(wanted)).gcount() <= 0) break;
        bytes.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw HostFileError(cannotOpen);
    if (bytes.size() > kMaxHostFileSize) throw tooLarge();
    return bytes;
}

bool hostFileExists(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error) && !fs::is_directory(file, error);
}

namespace {

bool existsButReadOnly(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) return false;
#if defined(_WIN32)
    return _waccess(file.c_str(), 2) != 0;
#else
    return ::access(file.c_str(), W_OK) != 0;
#endif
}

void syncDirectory([[maybe_unused]] const fs::path& directory) {
#if !defined(_WIN32)
    // Makes the rename itself durable; a failure here loses nothing that is not already on disk.
    const int descriptor = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
#endif
}

// Writes `bytes` under a fresh name beside `target` and renames it over `target`. Errors name
// the file the caller asked for, not the temporary one.
void replaceFileContents(const fs::path& file, std::string_view bytes) {
    const std::string cannotCreate = "Cannot create file " + file.string();
    std::error_code error;
    // A link keeps pointing at the list: we replace what it points to, not the link.
    fs::path target = file;
    if (fs::is_symlink(fs::symlink_status(file, error))) target = fs::weakly_canonical(file, error);
    if ((error && error != std::errc::no_such_file_or_directory) || target.filename().empty())
        throw HostFileError(cannotCreate);
    // A list the user protected against writing stays protected, as it did with in-place saving.
    if (existsButReadOnly(target)) throw HostFileError(cannotCreate);

    fs::path temporary;
    std::FILE* stream = nullptr;
    for (int attempt = 0; attempt < 100 && !stream; ++attempt) {
        temporary = temporaryNameBeside(target);
        stream = openNewFile(temporary);
        if (!stream && errno != EEXIST) break;
    }
    if (!stream) throw HostFileError(cannotCreate);

    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && flushToDisk(stream);
    const bool closed = std::fclose(stream) == 0;
    if (!written || !closed) {
        fs::remove(temporary, error);
        throw HostFileError(kStreamWriteError);
    }
    if (fs::exists(target, error)) fs::permissions(temporary, fs::status(target, error).permissions(), error);
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw HostFileError(cannotCreate);
    }
    syncDirectory(target.parent_path());
}

}  // namespace

void parseHostList(std::string_view bytes, std::vector<HostRow>& rows) { HostListReader(bytes).read(rows); }

std::string serializeHostList(const std::vector<HostRow>& rows) {
    std::string out;
    putInt32(out, -1);
    putInt32(out, checkedCount(rows.size()));
    for (const HostRow& row : rows) writeRow(out, row);
    return out;
}

void loadHostFile(const fs::path& file, std::vector<HostRow>& rows) {
    const std::string bytes = readHostFileBytes(file);
    rows.clear();
    parseHostList(bytes, rows);
}

std::vector<HostRow> loadHostFile(const fs::path& file) {
    std::vector<HostRow> rows;
    loadHostFile(file, rows);
    return rows;
}

void saveHostFile(const fs::path& file, const std::vector<HostRow>& rows) {
    replaceFileContents(file, serializeHostList(rows));
}

void saveHostAddresses(const fs::path& file, const std::vector<std::string>& addresses) {
    std::vector<HostRow> rows;
    rows.reserve(addresses.size());
    for (const std::string& address : addresses) rows.push_back(makeHostRow(address));
    saveHostFile(file, rows);
}

}  // namespace dvr
