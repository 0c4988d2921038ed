/*
 * Replaces a file's contents whole. New bytes go to a freshly created temporary name beside the
 * target, are flushed to disk, and only then renamed over the target, so the target holds either
 * its old bytes or the complete new ones. temporaryNameBeside gives names unique per process and
 * call; openNewFile refuses any name that already exists; flushToDisk carries the data from the
 * library's buffer to the device.
 */
#include "text/NewFileBeside.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace dvr {

std::filesystem::path temporaryNameBeside(const std::filesystem::path& target) {
    // A shared atomic keeps names distinct between threads of one process, and the process id
    // keeps them distinct between processes.
    static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
    const auto processId = static_cast<unsigned long>(_getpid());
#else
    const auto processId = static_cast<unsigned long>(::getpid());
#endif
    std::filesystem::path name = target;
    // For example, target "r.json" in process 42 on its first call gives "r.json.tmp-42-0".
    name += ".tmp-" + std::to_string(processId) + "-" + std::to_string(counter.fetch_add(1));
    return name;
}

std::FILE* openNewFile(const std::filesystem::path& file, [[maybe_unused]] bool ownerOnly) {
#if defined(_WIN32)
    return _wfopen(file.c_str(), L"wbx");
#else
    // O_CREAT with O_EXCL fails with EEXIST when any entry, a symbolic link included, already has
    // the name. The mode is further narrowed by the umask, and owner-only gives 0600.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = ::fdopen(descriptor, "wb");
    // If fdopen fails, the descriptor is closed here, because nothing else owns it.
    if (!stream) ::close(descriptor);
    return stream;
#endif
}

bool flushToDisk(std::FILE* stream) {
    // fflush moves the library's buffered bytes to the system first; without it, the sync below
    // would miss them.
    if (std::fflush(stream) != 0) return false;
#if defined(_WIN32)
    return _commit(_fileno(stream)) == 0;
#else
    return ::fsync(fileno(stream)) == 0;
#endif
}

void replaceFileWhole(const std::filesystem::path& target, std::string_view bytes, bool ownerOnly) {
    std::error_code error;
    // A failure here is not reported on its own; the open below then fails and throws with its
    // errno.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    std::filesystem::path temporary;
    std::FILE* stream = nullptr;
    // Another name is tried only when one happens to be taken already.
    for (int attempt = 0; attempt < 100 && !stream; ++attempt) {
        temporary = temporaryNameBeside(target);
        stream = openNewFile(temporary, ownerOnly);
        // Only a taken name is worth another try; any other error ends the loop at once.
        if (!stream && errno != EEXIST) break;
    }
    // errno still holds the last open's failure, since nothing has run between that failed open
    // and this line.
    if (!stream) throw std::system_error(errno, std::generic_category(), "cannot create a file beside it");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && flushToDisk(stream);
    const bool closed = std::fclose(stream) == 0;
    // The rename happens only after a full write, a sync and a clean close, so a partial file
    // never replaces the target.
    if (written && closed) std::filesystem::rename(temporary, target, error);
    if (!written || !closed || error) {
        std::error_code ignored;
        // The temporary is removed on every failure path. A rename error is thrown with its own
        // code; a write, sync or close failure is thrown as an I/O error.
        std::filesystem::remove(temporary, ignored);
        if (error) throw std::system_error(error, "cannot rename the new file over it");
        throw std::system_error(std::make_error_code(std::errc::io_error), "the disk did not take the data");
    }
}

}  // namespace dvr
