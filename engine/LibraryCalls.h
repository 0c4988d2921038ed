#pragma once
// SDK calls that may never come back. A vendor's library can block in a call for good (a stop
// call waiting on a DVR that went silent, a login to an address that swallows packets). Each
// such call runs on a thread of its own: a stuck call then holds only that thread, never one
// of the engine's workers, which judge files and hand them to the ledger; and the program can
// end, leaving the stuck threads behind, instead of waiting for them forever.
//
// The call itself may touch nothing but the library (it may return after its session is gone);
// what must follow it runs as `then`, on the same thread, and only while the calls are open.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dvr {

class LibraryCalls {
public:
    using Clock = std::chrono::steady_clock;

    /// A call in flight: what it is ("stop of 127.0.0.2:9901 file …") and since when.
    struct Running {
        std::string what;
        Clock::time_point since;
    };

    LibraryCalls();
    /// Closes (see close()) without waiting.
    ~LibraryCalls();
    LibraryCalls(const LibraryCalls&) = delete;
    LibraryCalls& operator=(const LibraryCalls&) = delete;

    /// Any thread. Runs `call` on a new thread, then `then` (may be empty) on that thread unless
    /// the calls were closed meanwhile. Exceptions of either end quietly. After close() nothing
    /// runs.
    void run(std::string what, std::function<void()> call, std::function<void()> then = {});

    /// Waits until every call still running has run for `stuckAfter` or longer and no `then` is
    /// under way. True when it had anything to wait for (a call's end may have started other
    /// work), false when there was nothing.
    bool waitUntilOnlyStuck(Clock::duration stuckAfter);

    /// The calls running now for at least `age`, oldest first.
    std::vector<Running> runningFor(Clock::duration age) const;

    /// Waits until every call in flight has returned or has run for `grace` (a call given up on
    /// before is not waited for again); then no `then` starts any more, and once those already
    /// under way are over, the calls still running are returned and left to themselves: their
    /// threads are never waited for again.
    std::vector<Running> close(Clock::duration grace);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace dvr
