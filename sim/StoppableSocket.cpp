#include "sim/StoppableSocket.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace dvr::sim {

void StoppableSocket::shutdown() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
#if defined(_WIN32)
    // Windows does not wake a read blocked in another thread when the socket is shut down;
    // cancelling the socket's pending I/O does.
    CancelIoEx(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket_.native_handle())), nullptr);
#endif
}

void StoppableSocket::close() {
    std::lock_guard lock(mutex_);
    asio::error_code ignored;
    socket_.close(ignored);
    closed_ = true;
}

}  // namespace dvr::sim
