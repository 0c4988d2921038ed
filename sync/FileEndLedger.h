#pragma once
// Keeps the download ledger of every output folder that tasks write into: each file that ends
// becomes one committed row in <output folder>/.dvrfetch/ledger.sqlite3, whichever front end
// started its task. Meant for DownloadSession::setFileEndListener, which calls it on a worker
// with the files that ended since its last call.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/FileEndEvent.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerEntry.h"
#include "sync/FolderLedgers.h"

namespace dvr {

/// The ledger row for a file that ended: Downloaded is done, a file kept without a size that
/// proves it unconfirmed, a transfer that ended short (cut, stalled, or the connection lost with bytes on disk) incomplete, anything else failed, with the reason's word and the bytes the event found on
/// disk. The port is the row's port text read as a number.
LedgerEntry ledgerEntryFor(const FileEndEvent& event);

/// Whether a file's end belongs in the ledger: a file skipped because another run is fetching
/// it leaves that run's claim alone.
bool endsInLedger(const FileEndEvent& event);

/// Records how each of `events`' files ended in `ledger` (events that do not end in the ledger
/// are passed over). A file kept unconfirmed is hashed too, and stays unconfirmed (no line):
/// nothing but a size the DVR states confirms it. A complete file is hashed first (SHA-256, read back from the disk on the
/// calling thread, which must be a worker: it takes as long as reading the files), the hash
/// goes into its row and into the SHA256SUMS of its host folder. The rows are committed in one
/// transaction (or one per 256 MB of hashing, so large files' rows are not held back long),
/// then each host folder's SHA256SUMS is written once. A row the ledger refuses (its file gets
/// no SHA256SUMS line and is fetched again next time), a file that cannot be read back (its row
/// is in the ledger without a hash) or a SHA256SUMS not written is told to `onProblem`, and the
/// others go on.
void recordFileEnds(Ledger& ledger, const std::vector<FileEndEvent>& events,
                    const std::function<void(const std::string&)>& onProblem);

/// Writes the SHA256SUMS lines that the ledger vouches for and the host folders lack. Each of
/// `recordings` that `complete` says is complete and whose done row among `rows` holds a hash and
/// names a file inside the output folder gets its line, or has it corrected where it names another
/// hash; removed files and the lines of other files are left alone. This mends what a run left
/// that ended between a file's row and its line (killed, or a disk that was full for the line).
/// Each host folder's SHA256SUMS is read once and rewritten only when it needs a line. A
/// SHA256SUMS not written is told to `onProblem`.
void mendSha256Sums(const Ledger& ledger, const std::vector<RecordingIdentity>& recordings,
                    const std::vector<bool>& complete, const std::vector<LedgerEntry>& rows,
                    const std::function<void(const std::string&)>& onProblem);

class FileEndLedger {
public:
    /// `onProblem` hears of a ledger that cannot be opened or written (the file still counts
    /// as it ended; only a later run's skip decision misses it). Called on the worker.
    /// `ledgers` may be shared with the claims of the same tasks.
    explicit FileEndLedger(std::function<void(const std::string&)> onProblem = {},
                           std::shared_ptr<FolderLedgers> ledgers = std::make_shared<FolderLedgers>());

    /// Records the events in the ledgers of the folders their files were written into
    /// (recordFileEnds, once per folder).
    void record(const std::vector<FileEndEvent>& events);

private:
    std::function<void(const std::string&)> onProblem_;
    std::shared_ptr<FolderLedgers> ledgers_;
};

}  // namespace dvr
