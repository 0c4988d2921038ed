#pragma once
// A download's way from socket to file: spliced where the system has it, buffered elsewhere.

#include <asio.hpp>

#include <cstdio>
#include <memory>
#include <optional>

#include "sim/WireProtocol.h"
#include "standin/BufferedDataPath.h"
#include "standin/SplicedDataPath.h"

namespace dvr::standin {

class DataPath {
public:
    /// With a `sink` the payloads go there instead of the file, through the buffered path.
    DataPath(asio::ip::tcp::socket& socket, std::FILE* file, BufferedDataPath::Sink sink = {});

    /// As BufferedDataPath::next(); a socket that refuses splice goes on buffered.
    bool next(sim::MessageType& type, std::size_t& size);
    bool storePayload(std::size_t size);

private:
    asio::ip::tcp::socket& socket_;
    std::FILE* file_;
#if defined(__linux__)
    std::unique_ptr<SplicedDataPath> spliced_;
#endif
    std::optional<BufferedDataPath> buffered_;
};

}  // namespace dvr::standin
