#pragma once
// Keeps two syncs out of one output folder: both would fetch the same recordings and write the
// same files. The lock is the operating system's lock on <out>/.dvrfetch/sync.lock, which the
// system lets go of when the holder ends however it ends, so a sync that was killed never
// blocks the next one. The file itself stays; only the lock on it matters.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace dvr {

inline constexpr char kSyncLockFileName[] = "sync.lock";

/// The lock file cannot be created or locked for a reason other than another holder.
class OutputFolderLockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputFolderLock {
public:
    /// Tries once, without waiting. Creates <out>/.dvrfetch as needed. Throws
    /// OutputFolderLockError when the file cannot be opened or locked.
    explicit OutputFolderLock(const std::filesystem::path& outputFolder);
    ~OutputFolderLock();
    OutputFolderLock(const OutputFolderLock&) = delete;
    OutputFolderLock& operator=(const OutputFolderLock&) = delete;

    /// False when another process (or another lock object) holds the folder.
    bool held() const { return held_; }
    const std::filesystem::path& lockFile() const { return lockFile_; }

private:
    std::filesystem::path lockFile_;
    bool held_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
#endif
};

}  // namespace dvr
