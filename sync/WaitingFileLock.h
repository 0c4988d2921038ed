#pragma once
// An exclusive lock on a file that waits for its turn, held by this object until it goes: the
// operating system's lock, so it keeps other processes out too, and a holder that is killed
// lets go at once. For short read-change-write steps on a file that several processes rewrite
// (a host folder's SHA256SUMS, written by a sync and a download side by side).

#include <filesystem>

namespace dvr {

class WaitingFileLock {
public:
    /// Opens (creating it as needed) and locks `lockFile`, waiting while another holds it. A lock
    /// file that is a link, or in a folder that is one, is not used. held() says whether the lock
    /// was taken; a file that cannot be made leaves it not held, and the caller goes on as well
    /// as it can without it.
    explicit WaitingFileLock(const std::filesystem::path& lockFile);
    ~WaitingFileLock();
    WaitingFileLock(const WaitingFileLock&) = delete;
    WaitingFileLock& operator=(const WaitingFileLock&) = delete;

    bool held() const { return held_; }

private:
    bool held_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
#endif
};

}  // namespace dvr
