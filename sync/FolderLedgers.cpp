#include "sync/FolderLedgers.h"

#include <filesystem>

#include "text/Utf8Path.h"

namespace dvr {

std::string outputFolderOfSavePath(const std::string& savePath) {
    return utf8FromPath(pathFromUtf8(savePath).parent_path().parent_path());
}

std::string outputFolderOf(const FileRecording& file) {
    return file.outputFolder.empty() ? outputFolderOfSavePath(file.savePath) : file.outputFolder;
}

Ledger& FolderLedgers::ledgerOf(const std::string& outputFolder) {
    // "out" and "out/" are one folder and must share one ledger connection.
    std::filesystem::path key = pathFromUtf8(outputFolder).lexically_normal();
    if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
    std::lock_guard lock(mutex_);
    auto& ledger = ledgers_[utf8FromPath(key)];
    if (!ledger) ledger = std::make_unique<Ledger>(outputFolder);
    return *ledger;
}

}  // namespace dvr
