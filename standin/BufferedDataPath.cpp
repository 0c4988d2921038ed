/*
 * Reads frames through the FrameStream into a held view, and stores the current frame's body in
 * the sink when one is set, or else in the file.
 */
#include "standin/BufferedDataPath.h"

namespace dvr::standin {

bool BufferedDataPath::next(sim::MessageType& type, std::size_t& size) {
    if (!stream_.next(frame_)) return false;
    type = frame_.type;
    size = frame_.size;
    return true;
}

bool BufferedDataPath::storePayload(std::size_t size) {
    if (sink_) return sink_(frame_.body, size);
    return std::fwrite(frame_.body, 1, size, file_) == size;
}

}  // namespace dvr::standin
