/*
 * Chooses a download's data path when it is built and forwards next() and storePayload() to it. A
 * sink forces the buffered path. On Linux the spliced path is tried first, and the code switches
 * to buffered if the first splice is refused.
 */
#include "standin/DataPath.h"

#include "standin/StandInSettings.h"

namespace dvr::standin {

DataPath::DataPath(asio::ip::tcp::socket& socket, std::FILE* file, BufferedDataPath::Sink sink)
    : socket_(socket), file_(file) {
    if (sink) {
        buffered_.emplace(socket, file, std::move(sink));
        return;
    }
#if defined(__linux__)
    if (kSpliceWanted) spliced_ = SplicedDataPath::open(socket, file);
    if (spliced_) return;
#endif
    buffered_.emplace(socket, file);
}

bool DataPath::next(sim::MessageType& type, std::size_t& size) {
#if defined(__linux__)
    if (spliced_) {
        if (spliced_->next(type, size)) return true;
        if (!spliced_->unsupported()) return false;
        // The spliced path has taken nothing from the socket yet, so a fresh buffered path reads
        // the same stream from its start.
        buffered_.emplace(socket_, file_);
        spliced_.reset();
    }
#endif
    return buffered_->next(type, size);
}

bool DataPath::storePayload(std::size_t size) {
#if defined(__linux__)
    if (spliced_) return spliced_->storePayload(size);
#endif
    return buffered_->storePayload(size);
}

}  // namespace dvr::standin
