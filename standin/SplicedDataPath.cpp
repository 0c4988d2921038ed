#include "standin/SplicedDataPath.h"

#if defined(__linux__)

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace dvr::standin {

using sim::MessageType;

namespace {

bool writeAll(int to, const std::uint8_t* from, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(to, from, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        from += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// What splice says when the file has no splice support, as opposed to a failed write.
bool spliceUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

std::unique_ptr<SplicedDataPath> SplicedDataPath::open(asio::ip::tcp::socket& socket, std::FILE* file) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    std::unique_ptr<SplicedDataPath> path(new SplicedDataPath(socket.native_handle(), fileno(file), ends));
    // The up to 4 bytes of a header split across spliced pieces can hold 4 of the pipe's
    // page slots; fill() must always find a free one, or it would wait on itself.
    if (path->capacity_ < sim::kMaxDataBytes) return nullptr;
    return path;
}

SplicedDataPath::~SplicedDataPath() {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

SplicedDataPath::SplicedDataPath(int socket, int file, const int ends[2])
    : socket_(socket), file_(file), pipe_{ends[0], ends[1]} {
    // asio leaves the descriptor non-blocking after its timed requests; this thread reads
    // blocking, and stop() wakes it by shutting the socket down.
    const int flags = ::fcntl(socket_, F_GETFL);
    if (flags != -1) ::fcntl(socket_, F_SETFL, flags & ~O_NONBLOCK);
    // A large pipe lets one splice bring many frames; when the kernel refuses, the default
    // size only means more, shorter splices.
    int capacity = ::fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
    if (capacity <= 0) capacity = ::fcntl(pipe_[1], F_GETPIPE_SZ);
    capacity_ = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
}

bool SplicedDataPath::next(MessageType& type, std::size_t& size) {
    std::uint8_t header[5];
    while (inPipe_ < sizeof header)
        if (!fill()) return false;
    for (std::size_t got = 0; got < sizeof header;) {
        const ssize_t n = ::read(pipe_[0], header + got, sizeof header - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    inPipe_ -= sizeof header;
    const auto length = sim::frameLength(header);
    if (!length) return false;
    type = static_cast<MessageType>(header[4]);
    size = *length - 1;
    return true;
}

bool SplicedDataPath::storePayload(std::size_t size) {
    while (size > 0) {
        if (inPipe_ == 0 && !fill()) return false;
        const std::size_t piece = std::min(size, inPipe_);
        if (!drain(piece)) return false;
        inPipe_ -= piece;
        size -= piece;
    }
    return true;
}

// Blocking: brings at least one more byte from the socket into the pipe. It is only called
// with fewer than 5 bytes in the pipe, and the pipe has at least 16 page slots, so there is
// always room.
bool SplicedDataPath::fill() {
    for (;;) {
        const ssize_t in = ::splice(socket_, nullptr, pipe_[1], nullptr, capacity_ - inPipe_, SPLICE_F_MOVE);
        if (in > 0) {
            inPipe_ += static_cast<std::size_t>(in);
            spliced_ = true;
            return true;
        }
        if (in == 0) return false;  // end of stream, or stopped
        if (errno == EINTR) continue;
        if (errno == EAGAIN && waitReadable()) continue;
        // Refused before anything came through (say, a kernel that cannot splice from a
        // socket): the stream is untouched, so plain reads can take over and will tell if
        // the connection itself is at fault. Later errors are the connection's and end the
        // transfer as a cut.
        unsupported_ = !spliced_;
        return false;
    }
}

// Moves `size` bytes (all in the pipe already) into the file. False when the file takes no
// more (disk full, quota, an I/O error): the transfer then ends as a cut.
bool SplicedDataPath::drain(std::size_t size) {
    while (size > 0 && splicingOut_) {
        const ssize_t out = ::splice(pipe_[0], nullptr, file_, nullptr, size, SPLICE_F_MOVE);
        if (out > 0) {
            size -= static_cast<std::size_t>(out);
            continue;
        }
        if (out < 0 && errno == EINTR) continue;
        if (out == 0 || !spliceUnsupported(errno)) return false;
        splicingOut_ = false;  // this file cannot take splice (a device, say): plain writes
    }
    while (size > 0) {
        const ssize_t got = ::read(pipe_[0], buffer_.data(), std::min(size, buffer_.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || !writeAll(file_, buffer_.data(), static_cast<std::size_t>(got))) return false;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Only if the descriptor is still non-blocking (F_SETFL failed): wait as a blocking read would.
bool SplicedDataPath::waitReadable() {
    pollfd wanted{socket_, POLLIN, 0};
    return ::poll(&wanted, 1, -1) > 0;
}

}  // namespace dvr::standin

#endif
