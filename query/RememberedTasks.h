#pragma once
// Download tasks not finished when the desktop program ended, kept so the next start can offer
// them again: the query each task came from and the recordings it was to fetch.
//
// A recording is kept by what names it (channel, times, size, save path), never by the
// library's record: a vendor library may put per-login data into those bytes, so the next
// start queries the DVR again and picks the same recordings out of the fresh listing.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileInfo.h"
#include "query/RecordQuery.h"

namespace dvr {

/// The name of the file in the user's data folder.
inline constexpr std::string_view kRememberedTasksFileName = "unfinished-tasks.json";
/// The version written; a file of any other version is not read.
inline constexpr int kRememberedTasksVersion = 1;

struct RememberedRecording {
    int channel = 0;  // 1-based
    SdkTime start, end;
    std::int32_t sizeKb = 0;
    std::string savePath;
    friend bool operator==(const RememberedRecording&, const RememberedRecording&) = default;
};

struct RememberedTask {
    QueryRequest query;
    std::string channelText;  // the task row's channel cell, as the dialog wrote it
    std::vector<RememberedRecording> recordings;
    friend bool operator==(const RememberedTask&, const RememberedTask&) = default;
};

/// A remembered-tasks text that is not JSON of our shape, or of another version.
class RememberedTasksError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The task made from `query` with `job`: the job's selected files, in job order.
RememberedTask rememberTask(const QueryRequest& query, std::string channelText, const FileInfo& job);

std::string rememberedTasksJson(const std::vector<RememberedTask>& tasks);
/// Throws RememberedTasksError for anything rememberedTasksJson did not write.
std::vector<RememberedTask> parseRememberedTasks(std::string_view json);

/// Selects in a fresh listing's `job` exactly the files that are one of `task`'s recordings
/// (same channel, start and end); the number selected.
int selectRememberedRecordings(FileInfo& job, const RememberedTask& task);

/// Replaces `file` whole: a new file beside it, flushed, renamed over it, so a crash leaves
/// the old file or the new one, never a part. Throws std::runtime_error naming the cause.
void writeRememberedTasksFile(const std::filesystem::path& file, const std::vector<RememberedTask>& tasks);

/// The tasks in `file`; none when it does not exist. Throws RememberedTasksError when it
/// cannot be read or parsed.
std::vector<RememberedTask> readRememberedTasksFile(const std::filesystem::path& file);

}  // namespace dvr
