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

#include "text/Cp936.h"

namespace fs = std::filesystem;

namespace dvr {

namespace {

const char kStreamReadError[] = "Stream read error";
const char kStreamWriteError[] = "Stream write error";

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Host addresses are nearly always ASCII, which both encodings spell the same way.
std::string decodeText(std::string_view bytes) { return isAscii(bytes) ? std::string(bytes) : cp936ToUtf8(bytes); }
std::string encodeText(std::string_view text) { return isAscii(text) ? std::string(text) : utf8ToCp936(text); }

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

std::int32_t nonNegative(std::int32_t value, const char* what) {
    if (value < 0) throw HostFileError(std::string("Corrupt host file: negative ") + what);
    return value;
}

void readRow(ByteReader& reader, TextLengthSize lengthSize, int depth, std::vector<HostRow>& siblings) {
    if (depth > kMaxHostRowDepth)
        throw HostFileError("Corrupt host file: rows nested deeper than " + std::to_string(kMaxHostRowDepth) +
                            " levels");
    const std::int32_t headerSize = reader.int32();
    if (headerSize < kHostRowHeaderSize)
        throw HostFileError("Corrupt host file: row header size " + std::to_string(headerSize) + " is below " +
                            std::to_string(kHostRowHeaderSize));
    reader.require(static_cast<std::size_t>(headerSize));

    HostRow row;
    row.imageIndex = reader.int32();
    row.selectedImageIndex = reader.int32();
    row.stateIndex = reader.int32();
    row.userData = reader.int32();
    const std::int32_t childCount = nonNegative(reader.int32(), "child count");
    const std::int32_t textCount = nonNegative(reader.int32(), "text count");
    reader.take(static_cast<std::size_t>(headerSize - kHostRowHeaderSize));  // fields we do not know

    // No reserve from the counts: each text and child consumes bytes, so a count the file
    // cannot hold ends in a read error after at most the file's size in iterations.
    for (std::int32_t i = 0; i < textCount; ++i) {
        const std::int32_t length =
            lengthSize == TextLengthSize::OneByte ? reader.byte() : nonNegative(reader.int32(), "text length");
        row.texts.push_back(decodeText(reader.take(static_cast<std::size_t>(length))));
    }

    siblings.push_back(std::move(row));
    // Only this row's children vector changes below, so the reference stays valid.
    HostRow& added = siblings.back();
    for (std::int32_t i = 0; i < childCount; ++i) readRow(reader, lengthSize, depth + 1, added.children);
}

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
    for (const std::string& text : row.texts) {
        const std::string bytes = encodeText(text);
        putInt32(out, checkedCount(bytes.size()));
        out += bytes;
    }
    for (const HostRow& child : row.children) writeRow(out, child);
}

}  // namespace

std::string readHostFileBytes(const fs::path& file) {
    std::error_code error;
    if (fs::is_directory(file, error)) throw HostFileError("Cannot open file " + file.string());
    std::ifstream in(file, std::ios::binary);
    if (!in) throw HostFileError("Cannot open file " + file.string());
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw HostFileError("Cannot open file " + file.string());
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

bool flushToDisk(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
#if defined(_WIN32)
    return _commit(_fileno(stream)) == 0;
#else
    return ::fsync(fileno(stream)) == 0;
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

fs::path temporaryNameBeside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
    const auto processId = static_cast<unsigned long>(_getpid());
#else
    const auto processId = static_cast<unsigned long>(::getpid());
#endif
    fs::path name = target;
    name += ".tmp-" + std::to_string(processId) + "-" + std::to_string(counter.fetch_add(1));
    return name;
}

// Opens for writing a file that must not exist yet, so we never write into someone else's.
std::FILE* openNewFile(const fs::path& file) {
#if defined(_WIN32)
    return _wfopen(file.c_str(), L"wbx");
#else
    return std::fopen(file.c_str(), "wbx");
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

void parseHostList(std::string_view bytes, std::vector<HostRow>& rows) {
    ByteReader reader(bytes);
    const std::int32_t first = reader.int32();
    // Any negative first value marks the four-byte layout; otherwise it is the row count.
    const TextLengthSize lengthSize = first < 0 ? TextLengthSize::FourBytes : TextLengthSize::OneByte;
    const std::int32_t rowCount = first < 0 ? nonNegative(reader.int32(), "row count") : first;
    for (std::int32_t i = 0; i < rowCount; ++i) readRow(reader, lengthSize, 1, rows);
}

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
