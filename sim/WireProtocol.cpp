/*
 * Builds and parses length-prefixed frames: a 4-byte little-endian length counting the type byte
 * and body, then the type byte, then the body. FrameWriter appends little-endian fields behind a
 * reserved prefix that finish() fills in, and FrameReader consumes them from a body and stays
 * failed once a read fails. readFrame receives one frame at a time into its own body vector.
 * FrameStream slices many frames out of one reused buffer. writeData sends a Data header and the
 * caller's payload in one gathered write.
 */
#include "sim/WireProtocol.h"

#include <array>
#include <cstring>

namespace dvr::sim {

// The four prefix bytes stay zero until finish(), so the type byte always sits at offset 4.
FrameWriter::FrameWriter(MessageType type) {
    bytes_.reserve(64);
    bytes_.resize(4);  // length prefix, written by finish()
    bytes_.push_back(static_cast<std::uint8_t>(type));
}

FrameWriter& FrameWriter::u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

FrameWriter& FrameWriter::u16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    return *this;
}

FrameWriter& FrameWriter::u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    return *this;
}

FrameWriter& FrameWriter::u64(std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    return *this;
}

// One length byte caps the text at 255; a 300-byte value with limit 200 writes 200 and then those
// 200 bytes.
FrameWriter& FrameWriter::text(std::string_view value, std::size_t limit) {
    const std::size_t size = std::min({value.size(), limit, std::size_t{255}});
    u8(static_cast<std::uint8_t>(size));
    bytes_.insert(bytes_.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(size));
    return *this;
}

FrameWriter& FrameWriter::time(const WireTime& value) {
    for (const std::int32_t field : value.field) i32(field);
    return *this;
}

FrameWriter& FrameWriter::record(const WireRecord& value) {
    u32(value.id).i32(value.sizeKb).time(value.start).time(value.end);
    return *this;
}

// The length counts the type byte but not the prefix: a type byte plus one u32 is 9 bytes, so the
// length is 5. Calling it again after more appends rewrites the prefix.
const std::vector<std::uint8_t>& FrameWriter::finish() {
    const auto length = static_cast<std::uint32_t>(bytes_.size() - 4);
    for (int i = 0; i < 4; ++i) bytes_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    return bytes_;
}

// Only checks and never advances; the callers move offset_. offset_ never passes size_, so the
// subtraction cannot wrap, and once ok_ is false every later read yields 0 or an empty string.
bool FrameReader::take(std::size_t count) {
    if (!ok_ || size_ - offset_ < count) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint8_t FrameReader::u8() {
    if (!take(1)) return 0;
    return data_[offset_++];
}

std::uint16_t FrameReader::u16() {
    if (!take(2)) return 0;
    const auto value = static_cast<std::uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
    offset_ += 2;
    return value;
}

std::uint32_t FrameReader::u32() {
    if (!take(4)) return 0;
    std::uint32_t value = 0;
    // Folds from the highest byte down, so bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i) value = (value << 8) | data_[offset_ + static_cast<std::size_t>(i)];
    offset_ += 4;
    return value;
}

std::uint64_t FrameReader::u64() {
    const std::uint64_t low = u32();
    const std::uint64_t high = u32();
    return low | (high << 32);
}

std::string FrameReader::text(std::size_t limit) {
    const std::size_t size = u8();
    // A length byte above the limit fails the reader even if the bytes are present, so an
    // oversized field is rejected rather than cut.
    if (size > limit) {
        ok_ = false;
        return {};
    }
    if (!take(size)) return {};
    std::string value(reinterpret_cast<const char*>(data_ + offset_), size);
    offset_ += size;
    return value;
}

WireTime FrameReader::time() {
    WireTime value;
    for (std::int32_t& field : value.field) field = i32();
    return value;
}

WireRecord FrameReader::record() {
    WireRecord value;
    value.id = u32();
    value.sizeKb = i32();
    value.start = time();
    value.end = time();
    return value;
}

std::optional<std::uint32_t> frameLength(const std::uint8_t* prefix) {
    const std::uint32_t length = static_cast<std::uint32_t>(prefix[0]) | (static_cast<std::uint32_t>(prefix[1]) << 8) |
                                 (static_cast<std::uint32_t>(prefix[2]) << 16) |
                                 (static_cast<std::uint32_t>(prefix[3]) << 24);
    // Zero cannot occur, since every frame has its type byte; the upper bound is 65537, a type
    // byte plus the largest Data payload.
    if (length == 0 || length > kMaxFrameBytes) return std::nullopt;
    return length;
}

namespace {
bool readFrameInto(asio::ip::tcp::socket& socket, Frame& frame) {
    // Every frame has at least its type byte, so the prefix and the type come in one read.
    std::uint8_t header[5];
    asio::error_code error;
    asio::read(socket, asio::buffer(header), error);
    if (error) return false;
    const auto length = frameLength(header);
    if (!length) return false;
    frame.type = static_cast<MessageType>(header[4]);
    // A length of 1 gives an empty body, and the second read is skipped.
    frame.body.resize(*length - 1);
    if (!frame.body.empty()) asio::read(socket, asio::buffer(frame.body), error);
    return !error;
}
}  // namespace

std::optional<Frame> readFrame(asio::ip::tcp::socket& socket) {
    Frame frame;
    if (!readFrameInto(socket, frame)) return std::nullopt;
    return frame;
}

// The buffer holds at least two largest frames (2 × 65541 bytes), so after compaction there is
// always room for a whole frame.
FrameStream::FrameStream(asio::ip::tcp::socket& socket, std::size_t capacity)
    : socket_(socket), buffer_(std::max<std::size_t>(capacity, 2 * (kMaxFrameBytes + 4))) {}

// A View points into buffer_, and the memmove on a later call can overwrite it, which is why it
// lasts only until the next call.
bool FrameStream::next(View& frame) {
    for (;;) {
        const std::size_t available = end_ - begin_;
        if (available >= 5) {
            const auto length = frameLength(buffer_.data() + begin_);
            if (!length) return false;
            if (available >= 4 + std::size_t{*length}) {
                frame.type = static_cast<MessageType>(buffer_[begin_ + 4]);
                frame.body = buffer_.data() + begin_ + 5;
                frame.size = *length - 1;
                begin_ += 4 + std::size_t{*length};
                return true;
            }
        }
        // Keep room for a whole frame behind what is already here.
        if (buffer_.size() - end_ < kMaxFrameBytes + 4) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, available);
            begin_ = 0;
            end_ = available;
        }
        asio::error_code error;
        const std::size_t got = socket_.read_some(asio::buffer(buffer_.data() + end_, buffer_.size() - end_), error);
        if (error) return false;
        end_ += got;
    }
}

bool writeAll(asio::ip::tcp::socket& socket, const std::vector<std::uint8_t>& bytes) {
    asio::error_code error;
    asio::write(socket, asio::buffer(bytes), error);
    return !error;
}

bool writeData(asio::ip::tcp::socket& socket, const std::uint8_t* data, std::size_t size) {
    // The length adds the type byte: a 65536-byte payload gives 65537, the largest length
    // frameLength accepts.
    const auto length = static_cast<std::uint32_t>(size + 1);
    const std::uint8_t header[5] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24),
                                    static_cast<std::uint8_t>(MessageType::Data)};
    const std::array<asio::const_buffer, 2> buffers = {asio::buffer(header), asio::buffer(data, size)};
    asio::error_code error;
    asio::write(socket, buffers, error);
    return !error;
}

std::vector<std::uint8_t> errorFrame(ErrorCode code, std::string_view text) {
    FrameWriter writer(MessageType::Error);
    writer.u8(static_cast<std::uint8_t>(code)).text(text, kMaxErrorTextBytes);
    return writer.finish();
}

}  // namespace dvr::sim
