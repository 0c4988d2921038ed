/*
 * One process-wide sink behind a mutex: calls into it never overlap, and text is dropped while
 * none is installed.
 */
#include "engine/DebugTrace.h"

#include <mutex>

namespace dvr {

namespace {
std::mutex sinkMutex;
DebugTraceSink& currentSink() {
    static DebugTraceSink sink;
    return sink;
}
}  // namespace

void setDebugTraceSink(DebugTraceSink sink) {
    std::lock_guard lock(sinkMutex);
    currentSink() = std::move(sink);
}

void debugTrace(std::string_view text) {
    std::lock_guard lock(sinkMutex);
    if (currentSink()) currentSink()(text);
}

}  // namespace dvr
