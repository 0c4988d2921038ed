#pragma once
// What the engine does with a recording's files itself, around the SDK library's own writing:
// the library writes into NAME.part; only a file judged complete is moved to NAME, so a file
// under a recording's name is always whole. Paths are UTF-8. None of these may run on the
// owning thread or under TaskLock: they wait on the disk.

#include <cstdint>
#include <string>
#include <system_error>

namespace dvr {

/// What the size of a file that arrived says about it.
enum class SizeVerdict {
    Whole,             // it holds the recording's size, give or take the last partial KB
    Short,             // it ends before the recording does: cut
    SizeNotListed,     // nothing gives a size to hold it against
    ListingOutOfDate,  // it holds more than the size it is held against, beyond the last KB
};

/// Judges `bytes` that arrived for a recording listed with `listedKb`, the library having last
/// reported a total of `libraryTotalKb` (0: none). The file is held against the larger of the
/// two; when both are 0 nothing gives a size. KB are units of 1024 bytes and either side may
/// round the last partial one, so a file within a KB of the size counts as that size.
SizeVerdict judgeSize(std::uint64_t bytes, std::int32_t listedKb, std::int32_t libraryTotalKb);

/// The file the library writes a recording into until it is judged complete.
std::string partPathOf(const std::string& savePath);

/// The size of the file at `path`; 0 when there is none (or it cannot be read).
std::uint64_t fileSizeOf(const std::string& path);

/// True when `savePath` does not lie inside `outputFolder`, or when a symbolic link (on Windows
/// also a junction or another reparse point) stands anywhere between them: the folders below
/// the output folder, the file or its .part. The output folder itself is the user's choice and
/// may be a link. An empty `outputFolder` checks nothing.
bool pathLeavesOrHasLink(const std::string& outputFolder, const std::string& savePath);

/// Starts the .part file afresh (empty) so the library's writing begins at the first byte, and
/// proves that the folder takes files. The error when it does not.
std::error_code startPartFile(const std::string& partPath);

/// Whether the file at `path` could take one more byte (it is put back as it was): false when
/// the disk is full, a quota or file-size limit is reached, or the file cannot be written. Tells
/// a transfer cut by our side from one cut by the DVR.
bool fileTakesMoreBytes(const std::string& path);

/// Removes the file at `path`, if there is one.
void removeFile(const std::string& path);

/// Moves `from` to `to`, replacing a file there in one step (the older, shorter copy of a
/// recording that grew). The error when it could not.
std::error_code replaceFile(const std::string& from, const std::string& to);

}  // namespace dvr
