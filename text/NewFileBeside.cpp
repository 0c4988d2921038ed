#include "text/NewFileBeside.h"

#include <atomic>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace dvr {

std::filesystem::path temporaryNameBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
    const auto processId = static_cast<unsigned long>(_getpid());
#else
    const auto processId = static_cast<unsigned long>(::getpid());
#endif
    std::filesystem::path name = target;
    name += ".tmp-" + std::to_string(processId) + "-" + std::to_string(counter.fetch_add(1));
    return name;
}

std::FILE* openNewFile(const std::filesystem::path& file, [[maybe_unused]] bool ownerOnly) {
#if defined(_WIN32)
    return _wfopen(file.c_str(), L"wbx");
#else
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = ::fdopen(descriptor, "wb");
    if (!stream) ::close(descriptor);
    return stream;
#endif
}

bool flushToDisk(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
#if defined(_WIN32)
    return _commit(_fileno(stream)) == 0;
#else
    return ::fsync(fileno(stream)) == 0;
#endif
}

}  // namespace dvr
