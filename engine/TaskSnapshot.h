#pragma once
// A task as front ends decide things about it: typed state read under TaskLock, turned into
// text only where it is shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FailureReason.h"
#include "sdk/LoginErrorTable.h"
#include "text/TimeText.h"

namespace dvr {

/// Where a task is in its life; TaskCell::State shows it as text.
enum class TaskPhase { Connecting, Downloading, ConnectFailed, Finished };

/// The phase in the words the command line's JSON and reports use: "connecting",
/// "downloading", "unreachable", "done".
std::string_view taskPhaseWord(TaskPhase phase);

/// What became of one file so far. Skipped: not fetched by this task because another run is
/// fetching it (reason InProgressElsewhere); it counts neither as done nor as failed.
enum class FileOutcome { Pending, Downloaded, Failed, Skipped };

struct FileStatus {
    std::string name;  // the file's full save path (its final name; the transfer writes NAME.part)
    FileOutcome outcome = FileOutcome::Pending;
    FailureReason reason = FailureReason::None;
    std::uint64_t bytesOnDisk = 0;    // when it ended: the bytes the file held
    std::uint64_t bytesExpected = 0;  // the larger of the listed size and the library's total

    /// Cut, stalled or the connection lost mid-transfer: a partial file stays on disk (as NAME.part).
    bool incomplete() const { return endedShort(reason, bytesOnDisk); }
    /// "cut: 102,400 of 1,048,576 bytes"; "" when nothing failed.
    std::string failureText() const { return describeFailure(reason, bytesOnDisk, bytesExpected); }
};

/// A task's progress as numbers: the values its row's cells show, written at the same moments.
/// An empty optional is a cell left blank.
struct TaskProgress {
    TaskPhase phase = TaskPhase::Connecting;
    std::optional<bool> loggedIn;  // TaskCell::LoginState: "成功" / "失败"
    LoginFailure loginFailure;     // why the last login failed (phase ConnectFailed)
    std::int32_t fileCount = 0;    // selected files when the task was created
    std::int32_t done = 0;
    std::int32_t failed = 0;
    std::optional<std::int32_t> percent;           // TaskCell::Progress
    std::optional<std::int32_t> rateKbps;          // TaskCell::Rate
    std::optional<std::int32_t> remainingSeconds;  // TaskCell::RemainingTime
    /// A pass over the failed files is running (the user's, or an automatic retry round).
    bool retrying = false;
    // That pass: the files it fetches again and how many of them have ended so far.
    std::int32_t retryFiles = 0;
    std::int32_t retryEnded = 0;
    // For progress lines without a copy of the file list.
    std::int32_t skipped = 0;          // files another run is fetching
    std::int64_t kbDone = 0;           // listed size of the files downloaded
    std::uint64_t bytesEnded = 0;      // on disk, of the files that ended (done or failed)
    std::int32_t currentFile = -1;     // the job index of the file being fetched; -1 none
    // Bytes (in KB, the reports' unit), so that progress moves while a file comes in.
    std::int64_t selectedKb = 0;  // listed size of the selected files
    std::int64_t kbEnded = 0;     // listed size of the files the first pass is through with, whatever became of them
    std::int32_t fileKb = 0;      // the file in flight: received so far, by the library's reports
    std::int32_t fileTotalKb = 0; //   and its size (0 while none is in flight)
    std::int32_t remainingKb = 0; // still to come for the whole task (0 until the first report)
    // Channels whose listing failed or stopped early when the task's job was listed: the task
    // may lack recordings of theirs whatever becomes of its files.
    std::vector<int> unlistedChannels;

    bool settled() const { return phase == TaskPhase::ConnectFailed || phase == TaskPhase::Finished; }
    bool operator==(const TaskProgress&) const = default;
};

/// Files of the task that are not in the folder after it went through them: failed, or skipped
/// because another run was fetching them.
inline std::int32_t filesMissing(const TaskProgress& progress) { return progress.failed + progress.skipped; }

struct TaskSnapshot : TaskProgress {
    std::int32_t incomplete = 0;    // failed files that were cut or stalled
    std::vector<FileStatus> files;  // the selected files, in job order
    std::string outputFolder;       // the folder the task's host folder lies in
    // The file in flight: its place in `files` (-1 none) and the library's last figures for it.
    std::int32_t inFlight = -1;
    std::int32_t inFlightKb = 0, inFlightTotalKb = 0;
    // From the first selected recording's start to the last one's end; unset without files.
    std::optional<CivilTime> firstStart, lastEnd;
};

}  // namespace dvr
