#include "engine/RecordingFiles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace dvr {

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// A link of any kind at `path` (a missing entry is none).
bool isLink(const fs::path& path) {
#if defined(_WIN32)
    // Junctions and other reparse points redirect like links but are not all symlinks to the
    // standard library.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
#endif
}

}  // namespace

std::string partPathOf(const std::string& savePath) { return savePath + ".part"; }

std::uint64_t fileSizeOf(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(pathOf(path), error);
    return error ? 0 : size;
}

bool pathLeavesOrHasLink(const std::string& outputFolder, const std::string& savePath) {
    if (outputFolder.empty()) return false;
    const fs::path folder = pathOf(outputFolder).lexically_normal();
    const fs::path file = pathOf(savePath).lexically_normal();
    const fs::path inside = file.lexically_relative(folder);
    if (inside.empty() || inside.is_absolute() || *inside.begin() == "..") return true;
    fs::path walked = folder;
    for (const auto& part : inside) {
        if (part.empty() || part == ".") continue;
        walked /= part;
        if (isLink(walked)) return true;
    }
    return isLink(pathOf(partPathOf(savePath)));
}

std::error_code startPartFile(const std::string& partPath) {
    const fs::path path = pathOf(partPath);
    std::error_code error;
    fs::remove(path, error);  // a failed earlier attempt's bytes are never continued
    error.clear();
#if defined(_WIN32)
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::error_code(static_cast<int>(GetLastError()), std::system_category());
    CloseHandle(file);
#else
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fclose(file);
    } else {
        return std::error_code(errno, std::generic_category());
    }
#endif
    return {};
}

bool fileTakesMoreBytes(const std::string& path) {
    const fs::path file = pathOf(path);
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error) return false;
#if defined(_WIN32)
    std::FILE* stream = _wfopen(file.c_str(), L"ab");
#else
    std::FILE* stream = std::fopen(file.c_str(), "ab");
#endif
    if (!stream) return false;
    const bool took = std::fputc(0, stream) != EOF && std::fflush(stream) == 0;
    std::fclose(stream);
    fs::resize_file(file, size, error);
    return took;
}

void removeFile(const std::string& path) {
    std::error_code ignored;
    fs::remove(pathOf(path), ignored);
}

std::error_code replaceFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    if (!MoveFileExW(pathOf(from).c_str(), pathOf(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return {};
#else
    std::error_code error;
    fs::rename(pathOf(from), pathOf(to), error);
    return error;
#endif
}

}  // namespace dvr
