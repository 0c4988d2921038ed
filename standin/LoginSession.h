#pragma once
// A login's session with the simulated DVR: its connection, which carries one request at a
// time, and what the login returned.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/SimulatorLink.h"

namespace dvr::standin {

struct LoginSession {
    SimulatorLink link;
    std::string host;
    std::uint16_t port = 0;
    std::uint64_t token = 0;
    std::uint8_t channelCount = 0;

    /// Any thread; requests from several threads take turns.
    std::optional<sim::Frame> request(const std::vector<std::uint8_t>& bytes, Clock::duration timeout);

private:
    std::mutex requestMutex_;
};

}  // namespace dvr::standin
