/*
 * Opens the save path for binary writing, through UTF-16 on Windows, where an unconvertible path
 * yields null.
 */
#include "standin/SaveFile.h"

#include "standin/LibraryText.h"

namespace dvr::standin {

SaveFile createSaveFile(const char* savePath) {
#if defined(_WIN32)
    const std::wstring path = wideFromCp936(savePath);
    return SaveFile(path.empty() ? nullptr : _wfopen(path.c_str(), L"wb"));
#else
    return SaveFile(std::fopen(savePath, "wb"));
#endif
}

}  // namespace dvr::standin
