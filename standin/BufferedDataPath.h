#pragma once
// Moves a download's frames from its socket into its file through a large buffer, so that a
// fast stream costs few system calls.

#include <asio.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>

#include "sim/WireProtocol.h"

namespace dvr::standin {

class BufferedDataPath {
public:
    /// Where payloads go instead of the file (a library that holds them until its stop call).
    using Sink = std::function<bool(const std::uint8_t*, std::size_t)>;

    BufferedDataPath(asio::ip::tcp::socket& socket, std::FILE* file, Sink sink = {})
        : stream_(socket), file_(file), sink_(std::move(sink)) {}

    /// Blocking: the next frame's type and body size. False on end of stream, a socket error or
    /// a zero or oversized length.
    bool next(sim::MessageType& type, std::size_t& size);

    /// Writes the payload of the Data frame that next() returned. False when the file takes no
    /// more (the FILE is unbuffered, so a full disk shows here and not only at fclose).
    bool storePayload(std::size_t size);

private:
    sim::FrameStream stream_;
    sim::FrameStream::View frame_;
    std::FILE* file_;
    Sink sink_;
};

}  // namespace dvr::standin
