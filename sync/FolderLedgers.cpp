/*
 * Derives a file's output folder and hands out one open Ledger per output folder. Each Ledger is
 * created on its first request and then kept, and a mutex lets workers share the map.
 */
#include "sync/FolderLedgers.h"

#include <filesystem>

#include "text/Utf8Path.h"

namespace dvr {

std::string outputFolderOfSavePath(const std::string& savePath) {
    // Goes two levels up from the save path, so the file is taken to sit one folder below its
    // output folder.
    return utf8FromPath(pathFromUtf8(savePath).parent_path().parent_path());
}

std::string outputFolderOf(const FileRecording& file) {
    return file.outputFolder.empty() ? outputFolderOfSavePath(file.savePath) : file.outputFolder;
}

namespace {

// "out" and "out/" are one folder and must share one ledger connection.
std::string keyOf(const std::string& outputFolder) {
    std::filesystem::path key = pathFromUtf8(outputFolder).lexically_normal();
    // Example: "out/" normalises with an empty filename and becomes "out"; "/" has no relative
    // path and stays as it is.
    if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
    return utf8FromPath(key);
}

}  // namespace

Ledger& FolderLedgers::ledgerOf(const std::string& outputFolder) {
    std::lock_guard lock(mutex_);
    auto& ledger = ledgers_[keyOf(outputFolder)];
    // Built under the lock, so concurrent first requests get one connection; a constructor that
    // throws leaves the slot empty for the next call to fill.
    if (!ledger) ledger = std::make_unique<Ledger>(outputFolder);
    return *ledger;
}

void FolderLedgers::adopt(const std::string& outputFolder, std::unique_ptr<Ledger> ledger) {
    std::lock_guard lock(mutex_);
    // Replaces any ledger held under the same key, so later ledgerOf calls return the adopted one.
    ledgers_[keyOf(outputFolder)] = std::move(ledger);
}

}  // namespace dvr
