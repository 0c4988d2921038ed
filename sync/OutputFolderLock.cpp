#include "sync/OutputFolderLock.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "ledger/Ledger.h"
#include "text/LinkFreePath.h"
#include "text/Utf8Path.h"

namespace dvr {

OutputFolderLock::OutputFolderLock(const std::filesystem::path& outputFolder)
    : lockFile_(outputFolder / kLedgerFolderName / kSyncLockFileName) {
    std::error_code error;
    std::filesystem::create_directories(lockFile_.parent_path(), error);
    if (error)
        throw OutputFolderLockError("Cannot create " + utf8FromPath(lockFile_.parent_path()) + ": " + error.message());
    // Opening with O_CREAT through a planted link would create the link's target elsewhere.
    if (isLinkAt(lockFile_.parent_path()) || isLinkAt(lockFile_))
        throw OutputFolderLockError("Not using the lock file " + utf8FromPath(lockFile_) + ": it or its folder is a link");
#ifdef _WIN32
    HANDLE handle = CreateFileW(lockFile_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw OutputFolderLockError("Cannot open the lock file " + utf8FromPath(lockFile_) + ": " +
                                    std::system_category().message(static_cast<int>(GetLastError())));
    handle_ = handle;
    OVERLAPPED whole{};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        held_ = true;
    } else if (const DWORD code = GetLastError(); code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
        throw OutputFolderLockError("Cannot lock " + utf8FromPath(lockFile_) + ": " +
                                    std::system_category().message(static_cast<int>(code)));
    }
#else
    // O_CLOEXEC: a DVR library that starts helper programs must not pass the lock on to them.
    descriptor_ = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor_ < 0)
        throw OutputFolderLockError("Cannot open the lock file " + utf8FromPath(lockFile_) + ": " + std::strerror(errno));
    // flock locks belong to the open file, not the process: a second lock object in this very
    // process is refused too, which is what a test of the lock needs.
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
    } else if (errno != EWOULDBLOCK) {
        const int code = errno;
        ::close(descriptor_);
        descriptor_ = -1;
        throw OutputFolderLockError("Cannot lock " + utf8FromPath(lockFile_) + ": " + std::strerror(code));
    }
#endif
}

OutputFolderLock::~OutputFolderLock() {
#ifdef _WIN32
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
#else
    if (descriptor_ >= 0) ::close(descriptor_);  // closing lets go of the lock
#endif
}

}  // namespace dvr
