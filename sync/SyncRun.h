#pragma once
// One sync: many DVRs through the one download session of the process. Each DVR is queried on
// its own thread (a query logs in and out itself and blocks), the recordings the output folder
// already holds complete are unticked, and the rest become one task of the same engine the
// desktop program runs, with the transfer policy. At most `jobs` DVRs are queried or
// downloading at a time, and at most one task per DVR. The calling thread is the session's
// owning thread: it runs the message loop until every DVR is done or a stop is asked for.
//
// Every file that ends is committed to the ledger as it ends, so a run that is killed loses at
// most the files in flight.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileEndEvent.h"
#include "engine/LoginAccount.h"
#include "engine/TransferPolicy.h"
#include "ledger/Ledger.h"
#include "sdk/DvrSdk.h"
#include "sync/ClaimingProcess.h"
#include "sync/SyncPlan.h"
#include "sync/SyncReport.h"
#include "text/TimeText.h"

namespace dvr {

struct SyncOptions {
    std::vector<SyncTarget> targets;
    int channelChoice = 0;  // 0 = all sixteen channels, k = channel k only
    CivilTime from, to;
    std::string outputFolder;  // UTF-8; recordings go to <folder>/<host>/
    int jobs = 4;              // DVRs at a time
    TransferPolicy transfer;
    bool dryRun = false;  // query and decide, download nothing
    /// The ledger was started afresh (the old one was damaged): a file already under its
    /// recording's name counts as complete, and is recorded so with its hash, only when it has
    /// the listed size and its SHA-256 is that name's line in the host folder's SHA256SUMS. Any
    /// other file in the way is kept as NAME.unverified-<UTC> (never removed) and the recording
    /// fetched again.
    bool trustProvenFiles = false;
    /// The account each DVR's query and task log in with.
    AccountLookup accountFor = sameAccountForEvery(LoginAccount{});
    /// Asked before each file's ledger claim (the disk floor); none: every file goes ahead.
    FileStartCheck startCheck;
    /// How often the run's claims are renewed and when another run's claim has run out.
    ClaimTiming claimTiming;
};

/// Where one DVR is, for progress lines.
enum class SyncDvrStage { Waiting, Querying, Downloading, Finished, LoginFailed };

struct SyncDvrProgress {
    SyncTarget target;
    SyncDvrStage stage = SyncDvrStage::Waiting;
    int listed = 0;   // recordings the DVR listed
    int skipped = 0;  // already complete
    int toFetch = 0;  // the task's files
    int fetched = 0;
    int failed = 0;
    std::int64_t kbToFetch = 0;
    std::int64_t kbFetched = 0;      // of files that arrived whole
    std::int64_t bytesPerSecond = 0;  // bytes written over the last few seconds
    std::optional<std::int32_t> remainingSeconds;  // the engine's estimate for the task
};

struct SyncOutcome {
    SyncReport report;
    bool stopped = false;  // the stop request ended it early
    /// Listings a stop did not wait for still run on their threads, inside the SDK: the
    /// process should end (quickly) once the report is out, before the SDK is unloaded.
    bool queriesLeftRunning = false;
    bool loginFailed = false;
    bool fileFailed = false;  // also: a recording left to another run's claim is not in the backup
    /// A file arrived and is kept, but nothing the DVR stated proves it whole (see
    /// SyncFileState::Unconfirmed): fetched, not proven.
    bool fileUnconfirmed = false;
    /// Ledger troubles (a file whose row could not be written is fetched again next time).
    std::vector<std::string> problems;
};

class SyncRun {
public:
    /// How many queries run at once. Each holds one page buffer (about 200 KB) and its listing;
    /// a night with nothing to fetch is mostly queries, so a fleet's DVRs are asked many at a time.
    static constexpr int kQueriesAtOnce = 64;

    SyncRun(DvrSdk& sdk, Ledger& ledger, SyncOptions options);

    /// Runs the sync on the calling thread. `stopRequested` is polled often; once it says true,
    /// no further DVR starts, the downloads stop and every session is logged out, queries in
    /// flight are waited for a second at most, and the ledger holds every file that ended.
    /// `onProgress` is called on this thread about every `progressInterval` and once at the end.
    SyncOutcome run(const std::function<bool()>& stopRequested,
                    const std::function<void(const std::vector<SyncDvrProgress>&)>& onProgress,
                    std::chrono::milliseconds progressInterval = std::chrono::milliseconds(250));

private:
    DvrSdk& sdk_;
    Ledger& ledger_;
    SyncOptions options_;
};

}  // namespace dvr
