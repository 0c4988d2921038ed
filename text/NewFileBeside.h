#pragma once
// The pieces of replacing a file whole: a fresh file beside it under a name nobody else uses,
// created only if it does not exist yet (so we never write into someone else's), and flushed
// to the disk before it is renamed over the old one.

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace dvr {

/// A name beside `target` that no other writer of this process or another one picks.
std::filesystem::path temporaryNameBeside(const std::filesystem::path& target);

/// Opens `file` for writing when it does not exist yet; nullptr (with errno) otherwise. With
/// `ownerOnly` no one else may read it, from the start (POSIX; on Windows the user's folders
/// are the user's own).
std::FILE* openNewFile(const std::filesystem::path& file, bool ownerOnly = false);

/// Flushes a stream to the disk; false when the data may not have reached it.
bool flushToDisk(std::FILE* stream);

/// Replaces `target` whole with `bytes`: written to a new file beside it, flushed to the disk
/// and renamed over it, so a reader (or a crash) finds the old file or the new one, never a
/// part. Missing parent folders are made. Throws std::system_error with the cause; nothing is
/// left behind then.
void replaceFileWhole(const std::filesystem::path& target, std::string_view bytes, bool ownerOnly = false);

}  // namespace dvr
