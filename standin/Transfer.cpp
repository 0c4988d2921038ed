/*
 * A single mutex guards the stop flag, the held bytes and the file, so a stop and the transfer
 * thread's hold never write or close the file at the same time.
 */
#include "standin/Transfer.h"

#include "standin/StandInSettings.h"

namespace dvr::standin {

bool Transfer::mayCallBack() {
    std::lock_guard lock(mutex_);
    return !stopped_;
}

void Transfer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // A buffering library closes its files in the stop call: the held bytes land now.
        if (kBehaviour.buffered && file) {
            writeHeld(held_.size());
            file.reset();
        }
    }
    link.shutdown();
}

bool Transfer::hold(const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    if (stopped_ || !file) return false;
    held_.insert(held_.end(), data, data + size);
    // With 1,048,577 bytes held, 786,433 are written and the last 262,144 stay in memory.
    if (held_.size() > kHeldLimit) return writeHeld(held_.size() - kHeldTail);
    return true;
}

bool Transfer::writeHeld(std::size_t bytes) {
    const bool written = std::fwrite(held_.data(), 1, bytes, file.get()) == bytes;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(bytes));
    return written;
}

}  // namespace dvr::standin
