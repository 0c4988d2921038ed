#pragma once
// A download job: the files one query found, the user's selection, and what has been fetched.
// Five parallel lists indexed by file number (the original's four and the channel of each
// file), the output folder, and four counters (sizes in KB).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/SdkRecords.h"

namespace dvr {

struct FileInfo {
    std::vector<std::string> names;                      // full save path of each file (UTF-8)
    std::vector<std::unique_ptr<RecordFileInfo>> infos;  // private copy of the device's record
    std::vector<std::int32_t> done;                      // 1 once downloaded successfully
    std::vector<std::int32_t> selected;                  // 1 when the user wants the file
    std::vector<std::int32_t> channels;                  // 1-based channel of each file (ours)
    // The folder the user chose (UTF-8, may end with a separator); every save path lies inside
    // it, and no link between it and a file is followed. Empty: not known, nothing checked.
    std::string outputFolder;
    // Channels (1-based) whose listing failed, timed out or stopped early: recordings of theirs
    // may be missing from this job, so a task made from it is never plainly complete.
    std::vector<int> unlistedChannels;
    std::int32_t count = 0;
    std::int32_t selectedCount = 0;
    std::int32_t selectedSize = 0;
    std::int32_t totalSize = 0;
};

/// The place of file `index` among its twins in the job: files alike in channel, start, end and
/// size, which a DVR may list for different recordings. 0 for the first in listing order.
inline std::int32_t twinIndexOf(const FileInfo& job, std::size_t index) {
    const RecordFileInfo& file = *job.infos.at(index);
    const auto channelOf = [&job](std::size_t i) { return i < job.channels.size() ? job.channels[i] : 0; };
    std::int32_t place = 0;
    for (std::size_t i = 0; i < index; ++i) {
        const RecordFileInfo& other = *job.infos[i];
        if (channelOf(i) == channelOf(index) && other.start == file.start && other.end == file.end &&
            other.size == file.size)
            ++place;
    }
    return place;
}

}  // namespace dvr
