#pragma once
// One TCP connection to the simulated DVR. Requests and replies run with deadlines; a
// download's data is read blocking by its thread, which shutdown() wakes from any thread.

#include <asio.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/StoppableSocket.h"
#include "sim/WireProtocol.h"
#include "standin/StandInSettings.h"

namespace dvr::standin {

class SimulatorLink {
public:
    SimulatorLink() = default;
    SimulatorLink(const SimulatorLink&) = delete;
    SimulatorLink& operator=(const SimulatorLink&) = delete;

    /// `host` is an address or a name to resolve; false when nothing answers in time.
    bool connect(const std::string& host, std::uint16_t port);
    bool send(const std::vector<std::uint8_t>& bytes);
    std::optional<sim::Frame> receive(Clock::duration timeout);

    /// For the download's own thread, which reads the data blocking.
    asio::ip::tcp::socket& socket() { return socket_.socket(); }

    /// Any thread: wakes a blocked read or request, which then fails.
    void shutdown() { socket_.shutdown(); }
    /// The owning thread only.
    void close() { socket_.close(); }

private:
    // Runs one asynchronous operation to its end or its deadline; past the deadline the
    // socket is closed, which cancels it.
    template <typename Start>
    bool run(Start start, Clock::duration timeout);

    asio::io_context io_;
    sim::StoppableSocket socket_{io_};
};

}  // namespace dvr::standin
