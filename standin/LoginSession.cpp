/*
 * Holds the request mutex across the send and its receive, so each reply is read by the thread
 * that sent the request.
 */
#include "standin/LoginSession.h"

namespace dvr::standin {

std::optional<sim::Frame> LoginSession::request(const std::vector<std::uint8_t>& bytes, Clock::duration timeout) {
    std::lock_guard lock(requestMutex_);
    if (!link.send(bytes)) return std::nullopt;
    return link.receive(timeout);
}

}  // namespace dvr::standin
