#pragma once
// Claims each recording in its output folder's ledger before the engine requests it, so two
// runs (a desktop task, a download, a sync) never write one file at once: the second finds
// the first one's claim and skips the recording. Meant for DownloadSession::setFileStartCheck,
// which calls it on a worker before each file's request. The claims are renewed while this
// object lives and released when it goes (see ClaimKeeper).

#include <functional>
#include <memory>
#include <string>

#include "engine/FileEndEvent.h"
#include "ledger/Ledger.h"
#include "sync/ClaimKeeper.h"
#include "sync/FolderLedgers.h"

namespace dvr {

/// The ledger's identity of a task's file.
RecordingIdentity recordingOf(const FileRecording& file);

class FileStartClaim {
public:
    /// `onProblem` hears of a ledger that cannot be opened or written; the file then goes ahead
    /// unclaimed (a backup that can still be made is not given up for want of a claim).
    explicit FileStartClaim(std::function<void(const std::string&)> onProblem = {},
                            std::shared_ptr<FolderLedgers> ledgers = std::make_shared<FolderLedgers>(),
                            ClaimTiming timing = {});

    /// The FileStartCheck: claims the file in the ledger of its output folder.
    FailureReason check(const FileRecording& file);

private:
    std::function<void(const std::string&)> onProblem_;
    std::shared_ptr<FolderLedgers> ledgers_;
    ClaimKeeper claims_;  // after ledgers_: releases its claims while their ledgers are still open
};

}  // namespace dvr
