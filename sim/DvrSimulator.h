#pragma once
// The simulated DVR: serves the wire protocol of docs/protocol.md on a TCP address, one thread
// per connection. `dvrsim` runs it as a program; the desktop program embeds it for its demo
// mode and tests start it in-process.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "sim/SimConfig.h"

namespace dvr::sim {

class DvrSimulator {
public:
    explicit DvrSimulator(SimConfig config);
    ~DvrSimulator();
    DvrSimulator(const DvrSimulator&) = delete;
    DvrSimulator& operator=(const DvrSimulator&) = delete;

    /// Binds HOST:PORT (port 0: any free port) and starts accepting. Throws std::runtime_error
    /// naming the address and the reason when it cannot listen there.
    void start(const std::string& host, std::uint16_t port);

    /// The address actually bound, valid after start().
    std::uint16_t port() const { return port_; }
    const std::string& host() const { return host_; }

    /// Stops accepting, ends every connection and joins every thread. Safe to call twice.
    /// Every wait the config asks for (delays, stalls, hung requests) ends at once.
    void stop();

    /// Connections being served right now, sessions and downloads: lets a test see that a
    /// client has hung up (the server notices within a moment, also during a stall).
    std::size_t openConnections() const;

private:
    struct Connection;

    void acceptNext();
    void serve(const std::shared_ptr<Connection>& connection);
    void serveSession(Connection& connection, const Frame& login);
    void serveDownload(Connection& connection, const Frame& request);
    void reapFinished();
    /// Sleeps until `deadline`; false when the server is stopping.
    bool sleepUntil(std::chrono::steady_clock::time_point deadline);
    /// Sleeps `ms` milliseconds (none for 0); false when the server is stopping.
    bool delay(std::int32_t ms);
    /// True when this request of recording `id` is one of its first `refuse_times`.
    bool takeRefusal(std::size_t id);

    const SimConfig config_;
    std::vector<std::vector<std::size_t>> recordingsByChannel_;  // 0-based channel -> ids by start
    std::vector<std::string> channelNames_;                     // code page 936, cut to 32 bytes

    asio::io_context io_;
    std::optional<asio::ip::tcp::acceptor> acceptor_;
    std::thread acceptThread_;
    std::string host_;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool started_ = false;
    bool stopped_ = false;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::set<std::uint64_t> sessions_;
    int loginsToRefuse_ = 0;
    std::vector<std::int32_t> refusalsLeft_;  // by recording id
    std::mt19937_64 tokens_;
};

}  // namespace dvr::sim
