#pragma once
// The disk floor: a file is not started when fetching it would leave less than the floor free on
// the output folder's file system. Months of nightly runs otherwise fill the disk, and then every
// night fails half-way through writing; refusing before the request leaves what is there whole
// and says plainly why nothing more came. Once one file is refused on a file system, every later
// file of the run on that file system is refused too, so a run never fills the gap with smaller
// files in an order nobody chose. Nothing is deleted to make room (that is retention's job).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileEndEvent.h"

namespace dvr {

/// The floor as given: a size in bytes, or a share of the file system's capacity.
struct MinFree {
    std::uint64_t bytes = 0;
    double percent = 0;  // used instead of bytes when above 0
    friend bool operator==(const MinFree&, const MinFree&) = default;
};

/// The desktop program's floor when its settings say nothing (download/minFree).
inline constexpr char kDefaultDesktopMinFree[] = "1G";

/// "20G", "500M", "64K", "2T" (powers of 1024; a fraction such as "1.5G" too), a plain number
/// of bytes, or a share "5%" (above 0, at most 100). Nothing for any other text.
std::optional<MinFree> parseMinFree(std::string_view text);

/// The floor in bytes on a file system of `capacity` bytes.
std::uint64_t floorBytes(const MinFree& floor, std::uint64_t capacity);

/// 1610612736 -> "1.5 GB", 524288000 -> "500.0 MB" (powers of 1024).
std::string byteSizeText(std::uint64_t bytes);

struct FreeSpace {
    std::uint64_t capacity = 0;
    std::uint64_t available = 0;  // to this (unprivileged) process
};

/// Where free space is read from: std::filesystem::space by default; tests give their own.
/// Nothing when it cannot be read (the file then goes ahead: a floor we cannot measure must
/// not stop a backup).
using FreeSpaceSource = std::function<std::optional<FreeSpace>(const std::filesystem::path& folder)>;
FreeSpaceSource systemFreeSpace();

/// A FileStartCheck that asks `first`, then `second` when `first` lets the file go ahead.
FileStartCheck bothChecks(FileStartCheck first, FileStartCheck second);

class DiskFloorCheck {
public:
    /// Which files a refusal refuses.
    enum class Refusal {
        RestOfRun,  // this file and every later one on its file system (a run of the command line)
        ThisFile,   // this file only: a program that runs for days asks afresh each time, so
                    // room the user made counts at once
    };

    explicit DiskFloorCheck(MinFree floor, FreeSpaceSource freeSpace = systemFreeSpace(),
                            Refusal refusal = Refusal::RestOfRun);

    /// The FileStartCheck: DiskFloor when `file` would cross the floor, or (RestOfRun) an
    /// earlier file on its file system did; else None. Safe to call from several workers at
    /// once.
    FailureReason check(const FileRecording& file);

    /// One line per file system where files were refused: how much was free, the floor, and
    /// what was left unfetched ("disk floor on /srv/out: 812.0 MB free, the floor is 20.0 GB;
    /// 3 files (1.2 GB) not fetched"). Empty when none was.
    std::vector<std::string> stops() const;

private:
    struct Stop {
        std::string folder;  // the output folder first refused on it
        std::uint64_t available = 0, floor = 0;
        std::set<std::string> files;  // save paths refused: a retry round asks again for the same file
        std::uint64_t bytes = 0;
    };

    MinFree floor_;
    FreeSpaceSource freeSpace_;
    Refusal refusal_;
    mutable std::mutex mutex_;
    std::map<std::string, Stop> stops_;  // by file system
};

}  // namespace dvr
