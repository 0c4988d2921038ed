/*
 * Parses the floor text into a byte count or a percentage, turns it into bytes against a file
 * system's capacity, and refuses to start a file whose size would take free space below that
 * floor. DiskFloorCheck::check first finds the nearest existing folder of the save path and keys
 * its file system by device number or drive root. Under a mutex it looks up an earlier Stop for
 * that key, and it reads free space outside the lock. Each refused file is added to its file
 * system's Stop, which stops() later turns into one report line. bothChecks chains this check with
 * any other FileStartCheck.
 */
#include "sync/DiskFloor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "sync/FolderLedgers.h"
#include "text/Utf8Path.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace dvr {

namespace {

/// The folder a file goes into, or the nearest of its parents that exists yet (a host folder
/// is made when its first file is fetched).
std::filesystem::path existingFolderOf(const std::string& savePath) {
    std::filesystem::path folder = pathFromUtf8(savePath).parent_path();
    std::error_code error;
    // Climbs until it reaches a directory; for example, with "out" existing but "out/host" not yet
    // made, "out/host/a.mp4" resolves to "out". The root check stops the loop because a root is
    // its own parent.
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    // A relative save path whose parents do not exist ends up empty, so "." stands for the working
    // folder.
    return folder.empty() ? std::filesystem::path(".") : folder;
}

/// What tells file systems apart: the device number on POSIX, the drive or share on Windows.
std::string fileSystemOf(const std::filesystem::path& folder) {
#if defined(_WIN32)
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    return utf8FromPath((error ? folder : absolute).root_path());
#else
    struct stat status {};
    // When stat fails, the folder's own path becomes the key, so that folder gets a Stop of its
    // own.
    if (::stat(folder.c_str(), &status) != 0) return utf8FromPath(folder);
    return "device " + std::to_string(static_cast<unsigned long long>(status.st_dev));
#endif
}

}  // namespace

std::optional<MinFree> parseMinFree(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t unit = 1;
    bool percent = false;
    switch (text.back()) {
        case '%': percent = true; break;
        case 'K': case 'k': unit = 1ULL << 10; break;
        case 'M': case 'm': unit = 1ULL << 20; break;
        case 'G': case 'g': unit = 1ULL << 30; break;
        case 'T': case 't': unit = 1ULL << 40; break;
        default: break;
    }
    // The last character is cut off only when it is a known suffix: "1.5G" leaves "1.5" times
    // 2^30, while "1.5GB" keeps the B and fails below.
    const std::string_view number = percent || unit != 1 ? text.substr(0, text.size() - 1) : text;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The end check rejects trailing text, and isfinite rejects the "inf" and "nan" that
    // from_chars accepts.
    if (number.empty() || error != std::errc{} || end != number.data() + number.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    if (percent) {
        // A share must be above 0 because MinFree reads a percent of 0 as meaning the byte count
        // is used.
        if (value <= 0 || value > 100) return std::nullopt;
        return MinFree{0, value};
    }
    const double bytes = value * static_cast<double>(unit);
    if (bytes >= 18e18) return std::nullopt;  // beyond any disk, and beyond 64 bits
    return MinFree{static_cast<std::uint64_t>(bytes), 0};
}

std::uint64_t floorBytes(const MinFree& floor, std::uint64_t capacity) {
    // Example: 5% of a 1000000000000-byte capacity gives 50000000000 bytes; fractions of a byte
    // are truncated.
    if (floor.percent <= 0) return floor.bytes;
    return static_cast<std::uint64_t>(static_cast<double>(capacity) * floor.percent / 100.0);
}

std::string byteSizeText(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // TB is the largest unit, so 2^50 bytes shows as "1024.0 TB"; 1536 gives "1.5 KB", and 1023
    // stays "1023 bytes".
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    }
    return text;
}

FreeSpaceSource systemFreeSpace() {
    return [](const std::filesystem::path& folder) -> std::optional<FreeSpace> {
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(folder, error);
        if (error) return std::nullopt;
        // An error returns nothing, and check then lets the file go ahead.
        return FreeSpace{space.capacity, space.available};
    };
}

FileStartCheck bothChecks(FileStartCheck first, FileStartCheck second) {
    // A refusal from first wins and second is then not asked; an empty function counts as letting
    // the file go ahead.
    return [first = std::move(first), second = std::move(second)](const FileRecording& file) {
        if (first) {
            if (const FailureReason reason = first(file); reason != FailureReason::None) return reason;
        }
        return second ? second(file) : FailureReason::None;
    };
}

DiskFloorCheck::DiskFloorCheck(MinFree floor, FreeSpaceSource freeSpace, Refusal refusal)
    : floor_(floor), freeSpace_(std::move(freeSpace)), refusal_(refusal) {}

FailureReason DiskFloorCheck::check(const FileRecording& file) {
    const std::filesystem::path folder = existingFolderOf(file.savePath);
    const std::string fileSystem = fileSystemOf(folder);
    // A negative size counts as 0 bytes, and even the largest int32 times 1024 fits in 64 bits.
    const std::uint64_t fileBytes = static_cast<std::uint64_t>(std::max<std::int32_t>(file.sizeKb, 0)) * 1024;
    {
        std::lock_guard lock(mutex_);
        // With RestOfRun, a file system that already has a Stop refuses without reading free
        // space. The set of save paths makes a retried file add its bytes only once.
        if (const auto stop = stops_.find(fileSystem); refusal_ == Refusal::RestOfRun && stop != stops_.end()) {
            if (stop->second.files.insert(file.savePath).second) stop->second.bytes += fileBytes;
            return FailureReason::DiskFloor;
        }
    }
    // Read outside the lock: a slow network share must not hold up other DVRs' files.
    const std::optional<FreeSpace> space = freeSpace_ ? freeSpace_(folder) : std::nullopt;
    if (!space) return FailureReason::None;
    const std::uint64_t floor = floorBytes(floor_, space->capacity);
    // Testing available >= floor first keeps the unsigned subtraction from wrapping. Example: 25
    // GB free, a 20 GB floor and a 6 GB file leave a 5 GB margin, so the file is refused.
    if (space->available >= floor && space->available - floor >= fileBytes) return FailureReason::None;
    std::lock_guard lock(mutex_);
    Stop& stop = stops_[fileSystem];
    // Only the first refusal on a file system sets the folder, available and floor figures; later
    // refusals only add files and bytes, in ThisFile mode too.
    if (stop.files.empty()) {
        std::filesystem::path folder = pathFromUtf8(outputFolderOf(file)).lexically_normal();
        if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();  // "out/" is "out"
        stop = Stop{utf8FromPath(folder), space->available, floor, {}, 0};
    }
    if (stop.files.insert(file.savePath).second) stop.bytes += fileBytes;
    return FailureReason::DiskFloor;
}

std::vector<std::string> DiskFloorCheck::stops() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    // Lines come in the map's order of file-system keys, not in the order the refusals happened.
    for (const auto& [fileSystem, stop] : stops_) {
        lines.push_back("disk floor on " + stop.folder + ": " + byteSizeText(stop.available) + " free, the floor is " +
                        byteSizeText(stop.floor) + "; " + std::to_string(stop.files.size()) + (stop.files.size() == 1 ? " file (" : " files (") +
                        byteSizeText(stop.bytes) + ") not fetched");
    }
    return lines;
}

}  // namespace dvr
