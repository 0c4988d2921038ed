#include "engine/RecordingFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "text/LinkFreePath.h"
#include "text/NewFileBeside.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace dvr {

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

}  // namespace

SizeVerdict judgeSize(std::uint64_t bytes, std::int32_t listedKb, std::int32_t libraryTotalKb) {
    // A library that knows the file's true size may report more than the listing said (a
    // recording that went on being written); one that only repeats the listing adds nothing,
    // and a listing of 0 KB says nothing at all. Short of either is a cut.
    const std::int64_t sizeKb = std::max<std::int64_t>({listedKb, libraryTotalKb, 0});
    if (sizeKb == 0) return bytes == 0 ? SizeVerdict::Short : SizeVerdict::SizeNotListed;
    const auto sizeBytes = static_cast<std::uint64_t>(sizeKb) * 1024;
    if (bytes + 1024 <= sizeBytes) return SizeVerdict::Short;
    if (bytes >= sizeBytes + 1024) return SizeVerdict::ListingOutOfDate;
    return SizeVerdict::Whole;
}

std::string partPathOf(const std::string& savePath) { return savePath + ".part"; }

std::uint64_t fileSizeOf(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(pathOf(path), error);
    return error ? 0 : size;
}

bool pathLeavesOrHasLink(const std::string& outputFolder, const std::string& savePath) {
    if (outputFolder.empty()) return false;
    return leavesFolderOrHasLink(pathOf(outputFolder), pathOf(savePath)) || isLinkAt(pathOf(partPathOf(savePath)));
}

std::error_code startPartFile(const std::string& partPath) {
    const fs::path path = pathOf(partPath);
    std::error_code error;
    fs::remove(path, error);  // a failed earlier attempt's bytes are never continued
    // Created only where nothing is: a link planted after the removal is not followed.
    std::FILE* file = openNewFile(path);
    if (!file) return std::error_code(errno, std::generic_category());
    std::fclose(file);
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
