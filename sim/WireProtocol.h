#pragma once
// The simulator's wire protocol (docs/protocol.md): length-prefixed frames, little-endian
// integers, every field with a bound. Both the server core and the stand-in SDK library encode
// and decode through these helpers so the two sides cannot drift apart.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

namespace dvr::sim {

inline constexpr std::uint32_t kMagic = 0x53525644;  // "DVRS" on the wire
inline constexpr std::uint16_t kProtocolVersion = 1;

inline constexpr std::size_t kMaxDataBytes = 64 * 1024;           // payload of one Data frame
inline constexpr std::uint32_t kMaxFrameBytes = kMaxDataBytes + 1;  // type byte + largest body
inline constexpr std::size_t kMaxAccountBytes = 64;
inline constexpr std::size_t kMaxChannelNames = 16;
inline constexpr std::size_t kChannelNameBytes = 32;
inline constexpr std::size_t kMaxErrorTextBytes = 200;
inline constexpr std::uint16_t kMaxRecordsPerQuery = 1000;

enum class MessageType : std::uint8_t {
    Login = 0x01,
    ChannelNames = 0x02,
    RecordQuery = 0x03,
    Download = 0x04,
    LoginAccepted = 0x81,
    ChannelNamesReply = 0x82,
    RecordQueryReply = 0x83,
    DownloadAccepted = 0x84,
    Data = 0x85,
    End = 0x86,
    Error = 0xE0,
};

enum class ErrorCode : std::uint8_t {
    BadVersion = 1,
    WrongAccount = 2,
    LoginRefused = 3,
    NotLoggedIn = 4,
    QueryFailed = 5,
    NoSuchRecording = 6,
    DownloadRefused = 7,
    ContentUnavailable = 8,
    NamesUnavailable = 9,
};

/// Six-field civil time as it travels: year, month, day, hour, minute, second.
struct WireTime {
    std::int32_t field[6] = {};
};

struct WireRecord {
    std::uint32_t id = 0;
    std::int32_t sizeKb = 0;
    WireTime start;
    WireTime end;
};
inline constexpr std::size_t kWireRecordBytes = 4 + 4 + 24 + 24;

/// Appends fields to a frame under construction; finish() writes the length prefix.
class FrameWriter {
public:
    explicit FrameWriter(MessageType type);
    FrameWriter& u8(std::uint8_t value);
    FrameWriter& u16(std::uint16_t value);
    FrameWriter& u32(std::uint32_t value);
    FrameWriter& i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }
    FrameWriter& u64(std::uint64_t value);
    /// A short text: one length byte, then the bytes. Longer texts are cut to `limit`.
    FrameWriter& text(std::string_view value, std::size_t limit);
    FrameWriter& time(const WireTime& value);
    FrameWriter& record(const WireRecord& value);
    const std::vector<std::uint8_t>& finish();

private:
    std::vector<std::uint8_t> bytes_;
};

/// Reads fields of a received frame body; every read checks the remaining length, and a
/// failed read leaves the reader failed so callers test once at the end.
class FrameReader {
public:
    FrameReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64();
    std::string text(std::size_t limit);
    WireTime time();
    WireRecord record();
    bool ok() const { return ok_; }
    /// True when every byte was consumed and nothing failed.
    bool complete() const { return ok_ && offset_ == size_; }

private:
    bool take(std::size_t count);
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    bool ok_ = true;
};

/// Decodes a frame's 4-byte length prefix; nullopt for a zero or oversized length.
std::optional<std::uint32_t> frameLength(const std::uint8_t* prefix);

struct Frame {
    MessageType type{};
    std::vector<std::uint8_t> body;
    FrameReader reader() const { return FrameReader(body.data(), body.size()); }
};

/// Blocking read of one frame. Fails (nullopt) on end of stream, socket error, a zero or
/// oversized length: the caller then drops the connection.
std::optional<Frame> readFrame(asio::ip::tcp::socket& socket);

/// Reads frames through a large buffer so that a fast stream costs few system calls: one read
/// usually brings many frames. A frame returned by next() points into the buffer and stays
/// valid until the next call.
class FrameStream {
public:
    struct View {
        MessageType type{};
        const std::uint8_t* body = nullptr;
        std::size_t size = 0;
    };

    explicit FrameStream(asio::ip::tcp::socket& socket, std::size_t capacity = std::size_t{1} << 20);

    /// Blocking. False on end of stream, a socket error, or a zero or oversized length.
    bool next(View& frame);

private:
    asio::ip::tcp::socket& socket_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

bool writeAll(asio::ip::tcp::socket& socket, const std::vector<std::uint8_t>& bytes);

/// Writes a Data frame header and its payload with one gathered send.
bool writeData(asio::ip::tcp::socket& socket, const std::uint8_t* data, std::size_t size);

std::vector<std::uint8_t> errorFrame(ErrorCode code, std::string_view text);

}  // namespace dvr::sim
