#pragma once
// Holds this process's claims on recordings in the ledgers of its output folders: claims each
// file before its request, renews every claim it holds from a thread of its own (a ledger that
// is busy may keep a write waiting; no engine thread waits for it), and releases the claims
// still held when the run is over, however it ended. A run killed outright cannot release: its
// claims run out once they are no longer renewed.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/FailureReason.h"
#include "engine/FileEndEvent.h"
#include "ledger/Ledger.h"
#include "sync/ClaimingProcess.h"

namespace dvr {

class ClaimKeeper {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    /// `onProblem` hears of a renewal or a release the ledger refused (from the renewing
    /// thread too). `now` is the clock claims are stamped and judged by.
    explicit ClaimKeeper(ClaimTiming timing = {}, std::function<void(const std::string&)> onProblem = {},
                         Clock now = [] { return std::chrono::system_clock::now(); });
    /// Releases the claims still held (see releaseAll).
    ~ClaimKeeper();
    ClaimKeeper(const ClaimKeeper&) = delete;
    ClaimKeeper& operator=(const ClaimKeeper&) = delete;

    /// Claims `file` in `ledger` for this process: None when it is ours to fetch now (the
    /// claim is renewed from then on), InProgressElsewhere when another run's claim on it still
    /// holds. `ledger` must outlive this object. Throws LedgerError.
    FailureReason claim(Ledger& ledger, const FileRecording& file);

    /// Stops renewing and gives up every claim this process still holds in the ledgers it
    /// claimed in: their files did not end, and the next run may fetch them at once. A ledger
    /// that refuses is told to onProblem (its claims then run out on their own).
    void releaseAll();

private:
    void renewWhileHeld();

    const ClaimTiming timing_;
    const std::function<void(const std::string&)> onProblem_;
    const Clock now_;
    const LedgerClaimant self_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<Ledger*> ledgers_;  // under mutex_: those this process claimed in
    bool released_ = false;      // under mutex_
    std::thread renewer_;        // started with the first claim
};

}  // namespace dvr
