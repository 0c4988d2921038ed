#pragma once
// How hard a task tries before a file counts as failed, and how it recognises a file that did
// not arrive whole. Settings `download/*` (desktop) and `--retries`, `--stall-seconds` (CLI).

#include <chrono>

namespace dvr {

struct TransferPolicy {
    /// Rounds over the failed files after the task's pass over its files.
    int retries = 2;
    /// A download with no progress report for this long is stopped and counts as failed.
    int stallSeconds = 60;
    /// A file that holds less than its recording once its stop call has returned counts as
    /// failed. Off restores the classic counting: done at the end signal, whatever is on disk.
    bool checkComplete = true;
    /// The pause before the first retry round; each further round waits twice as long.
    std::chrono::milliseconds retryPause{5000};
    /// A task's login (every attempt together) that has not come back after this long is given
    /// up: the task cannot connect, and a session the library opens later is closed at once.
    /// A vendor's library may never return from a login to an address that swallows packets;
    /// the attempts themselves time out long before this in every library we know.
    std::chrono::milliseconds loginGiveUp{150000};
    /// A transfer that ended short with bytes on disk is followed by a fresh login, logged out
    /// at once, to learn whether the DVR still answers; one not back after this long is taken as
    /// the DVR gone.
    std::chrono::milliseconds probeGiveUp{10000};
};

}  // namespace dvr
