#pragma once
// Linux only. A download's way from socket to file with a pipe as the buffer: the socket's
// data is spliced into the pipe in large pieces, only the 5-byte frame headers are read out
// into our memory, and each Data payload is spliced on into the file. The kernel then copies
// each byte once (into the file's pages) instead of twice (into our buffer, then into the
// file). When the very first splice from the socket fails (a kernel without it), nothing has
// been taken yet and DataPath goes on with BufferedDataPath; when splicing into the file fails
// (a file system without it), the payload is read out of the pipe and written, from then on
// for the rest of the transfer.

#if defined(__linux__)

#include <asio.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "sim/WireProtocol.h"

namespace dvr::standin {

class SplicedDataPath {
public:
    /// Null when there is no pipe to be had, or only a tiny one; use BufferedDataPath then.
    static std::unique_ptr<SplicedDataPath> open(asio::ip::tcp::socket& socket, std::FILE* file);
    SplicedDataPath(const SplicedDataPath&) = delete;
    SplicedDataPath& operator=(const SplicedDataPath&) = delete;
    ~SplicedDataPath();

    /// As BufferedDataPath::next(). After a false, unsupported() tells whether splicing from the
    /// socket does not work at all, with the stream still untouched.
    bool next(sim::MessageType& type, std::size_t& size);

    bool unsupported() const { return unsupported_; }

    /// Moves the `size` payload bytes that follow the header that next() returned into the file.
    bool storePayload(std::size_t size);

private:
    SplicedDataPath(int socket, int file, const int ends[2]);

    // Blocking: brings at least one more byte from the socket into the pipe.
    bool fill();
    // Moves `size` bytes (all in the pipe already) into the file.
    bool drain(std::size_t size);
    // Only if the descriptor is still non-blocking (F_SETFL failed): wait as a blocking read would.
    bool waitReadable();

    int socket_;
    int file_;
    int pipe_[2];
    std::size_t capacity_ = 0;
    std::size_t inPipe_ = 0;    // bytes spliced or written into the pipe and not yet taken out
    bool spliced_ = false;      // something came through splice from the socket
    bool unsupported_ = false;  // splice from the socket refused before anything came
    bool splicingOut_ = true;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(sim::kMaxDataBytes);  // when the file refuses splice
};

}  // namespace dvr::standin

#endif
