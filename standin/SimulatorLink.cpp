/*
 * Runs each connect, write and read as an asio asynchronous operation on the link's own
 * io_context, driven on the calling thread until it ends or its deadline passes. receive() reads
 * the 5-byte header, gets the length from frameLength, and then reads the body, with one deadline
 * shared by both reads.
 */
#include "standin/SimulatorLink.h"

#include <algorithm>

namespace dvr::standin {

using asio::ip::tcp;

bool SimulatorLink::connect(const std::string& host, std::uint16_t port) {
    asio::error_code error;
    // A literal address is used directly. Anything else is resolved to endpoints, which
    // async_connect tries in turn.
    const auto address = asio::ip::make_address(host, error);
    std::vector<tcp::endpoint> endpoints;
    if (!error) {
        endpoints.emplace_back(address, port);
    } else {
        tcp::resolver resolver(io_);
        for (const auto& entry : resolver.resolve(host, std::to_string(port), error)) endpoints.push_back(entry);
        if (error || endpoints.empty()) return false;
    }
    return run([&](auto handler) { asio::async_connect(socket(), endpoints, handler); }, kConnectTimeout);
}

bool SimulatorLink::send(const std::vector<std::uint8_t>& bytes) {
    return run([&](auto handler) { asio::async_write(socket(), asio::buffer(bytes), handler); }, kReplyTimeout);
}

std::optional<sim::Frame> SimulatorLink::receive(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    std::uint8_t header[5];
    if (!run([&](auto handler) { asio::async_read(socket(), asio::buffer(header), handler); },
             deadline - Clock::now()))
        return std::nullopt;
    const auto length = sim::frameLength(header);
    if (!length) return std::nullopt;
    sim::Frame frame;
    frame.type = static_cast<sim::MessageType>(header[4]);
    // The length includes the type byte in header[4], so the body is one byte shorter.
    frame.body.resize(*length - 1);
    if (!frame.body.empty() &&
        !run([&](auto handler) { asio::async_read(socket(), asio::buffer(frame.body), handler); },
             deadline - Clock::now()))
        return std::nullopt;
    return frame;
}

template <typename Start>
bool SimulatorLink::run(Start start, Clock::duration timeout) {
    std::optional<asio::error_code> result;
    start([&result](const asio::error_code& error, auto&&...) { result = error; });
    // A previous run_for() or run() leaves the context stopped, and restart() lets it run again.
    io_.restart();
    // A deadline already past becomes a zero wait instead of a negative duration.
    io_.run_for(std::max<Clock::duration>(timeout, Clock::duration::zero()));
    if (!result) {
        close();  // cancels the operation; its handler runs below
        io_.restart();
        io_.run();
        return false;
    }
    return !*result;
}

}  // namespace dvr::standin
