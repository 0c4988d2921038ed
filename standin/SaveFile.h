#pragma once
// The file a download writes: the save path the caller named, opened for writing from the start.

#include <cstdio>
#include <memory>

namespace dvr::standin {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using SaveFile = std::unique_ptr<std::FILE, FileCloser>;

/// Null when the file cannot be created. Through the wide API on Windows, since the ANSI one
/// cannot name every file the path may name.
SaveFile createSaveFile(const char* savePath);

}  // namespace dvr::standin
