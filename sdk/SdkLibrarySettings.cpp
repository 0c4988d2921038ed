/*
 * Works out where the default SDK library file lives. The first choice is beside the running
 * executable. Next comes a folder relative to it, fixed at build time through
 * DVRFETCH_INSTALLED_LIBRARY_FOLDER. When neither holds the file, the place beside the executable
 * is returned anyway.
 */
#include "sdk/SdkLibrarySettings.h"

#include <filesystem>

#include "text/Utf8Path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace dvr {

std::string standInLibraryFileName() {
#if defined(_WIN32)
    return "dvrsdk_sim.dll";
#elif defined(__APPLE__)
    return "libdvrsdk_sim.dylib";
#else
    return "libdvrsdk_sim.so";
#endif
}

namespace {
std::filesystem::path executableDirectory() {
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A null module handle gives the executable's own path. The returned length keeps the wstring
    // to just the written characters.
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
#else
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // If /proc/self/exe cannot be read, the current working directory stands in for the program
    // folder.
    return error ? std::filesystem::current_path() : self.parent_path();
#endif
}
}  // namespace

std::filesystem::path standInLibraryFor(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& installedFolder) {
    const std::filesystem::path beside = programFolder / standInLibraryFileName();
    std::error_code error;
    // The error_code overload of exists returns false on a file-system error instead of throwing.
    if (std::filesystem::exists(beside, error) || installedFolder.empty()) return beside;
    // Example: program folder /usr/bin with installed folder ../lib/dvrfetch normalises to
    // /usr/lib/dvrfetch/ followed by the library file name.
    const std::filesystem::path installed = (programFolder / installedFolder / standInLibraryFileName()).lexically_normal();
    return std::filesystem::exists(installed, error) ? installed : beside;
}

std::filesystem::path installedStandInLibraryFolder() {
#if defined(DVRFETCH_INSTALLED_LIBRARY_FOLDER)
    return DVRFETCH_INSTALLED_LIBRARY_FOLDER;
#else
    return {};
#endif
}

std::string defaultLibraryPath() {
    return utf8FromPath(standInLibraryFor(executableDirectory(), installedStandInLibraryFolder()));
}

}  // namespace dvr
