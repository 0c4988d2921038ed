/*
 * Takes a waiting, exclusive operating-system lock in the constructor and lets it go in the
 * destructor by closing the handle or descriptor.
 */
#include "sync/WaitingFileLock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "text/LinkFreePath.h"

namespace dvr {

WaitingFileLock::WaitingFileLock(const std::filesystem::path& lockFile) {
    // Opening with create through a planted link would make the link's target elsewhere.
    if (isLinkAt(lockFile.parent_path()) || isLinkAt(lockFile)) return;
#ifdef _WIN32
    HANDLE handle = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    // Stored before locking, so the destructor closes the handle even when the lock is not taken.
    handle_ = handle;
    OVERLAPPED whole{};
    // One byte at offset zero is locked; without the fail-immediately flag the call waits for the
    // holder.
    held_ = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole) != 0;
#else
    descriptor_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor_ < 0) return;
    int locked = -1;
    // A signal during the wait makes flock fail with EINTR; retrying keeps waiting instead of
    // going on unlocked.
    do {
        locked = ::flock(descriptor_, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    held_ = locked == 0;
#endif
}

WaitingFileLock::~WaitingFileLock() {
#ifdef _WIN32
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
#else
    if (descriptor_ >= 0) ::close(descriptor_);  // closing lets go of the lock
#endif
}

}  // namespace dvr
