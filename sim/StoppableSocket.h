#pragma once
// A TCP socket that one thread reads or writes blocking while another may have to wake it.
// Shutting down (any thread) and closing (the owning thread) happen under one mutex, so a
// shutdown never reaches a descriptor number that has been closed and reused meanwhile. The
// simulator's connections and the stand-in library's links share it.

#include <asio.hpp>

#include <mutex>

namespace dvr::sim {

class StoppableSocket {
public:
    explicit StoppableSocket(asio::io_context& io) : socket_(io) {}
    explicit StoppableSocket(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}
    StoppableSocket(const StoppableSocket&) = delete;
    StoppableSocket& operator=(const StoppableSocket&) = delete;

    /// For the owning thread's reads and writes.
    asio::ip::tcp::socket& socket() { return socket_; }

    /// Any thread: wakes a blocked read or write, which then fails. Nothing once closed.
    void shutdown();
    /// The owning thread only.
    void close();

private:
    asio::ip::tcp::socket socket_;
    std::mutex mutex_;
    bool closed_ = false;
};

}  // namespace dvr::sim
