#include "sync/Sha256Sums.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "ledger/Ledger.h"
#include "sync/WaitingFileLock.h"
#include "text/LinkFreePath.h"
#include "text/NewFileBeside.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

// Tasks of different DVRs never share a host folder, but two desktop tasks of one DVR may end
// files at the same moment: one rewrite at a time, so neither loses the other's line.
std::mutex& sumsMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool isSha256Hex(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::map<std::string, std::string> parseSha256Sums(const std::string& text) {
    std::map<std::string, std::string> hashes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "<hex>  <name>": two spaces, or a space and '*' for sha256sum's binary mode.
        if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) continue;
        const std::string hex = line.substr(0, 64);
        if (isSha256Hex(hex)) hashes[line.substr(66)] = hex;
    }
    return hashes;
}

std::map<std::string, std::string> readSha256Sums(const std::filesystem::path& hostFolder) {
    // Lines reached through a link are someone else's file, not our manifest.
    const std::filesystem::path sums = hostFolder / kSha256SumsFileName;
    if (isLinkAt(hostFolder) || isLinkAt(sums)) return {};
    std::ifstream in(sums, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return parseSha256Sums(text.str());
}

std::string sha256SumsText(const std::map<std::string, std::string>& hashes) {
    std::string text;
    for (const auto& [name, hex] : hashes) text += hex + "  " + name + "\n";
    return text;
}

void updateSha256Sums(const std::filesystem::path& hostFolder, const Sha256SumsChanges& changes) {
    if (changes.empty()) return;
    const std::filesystem::path sums = hostFolder / kSha256SumsFileName;
    // A host folder that is a link leads outside the output folder: nothing is written there.
    if (isLinkAt(hostFolder))
        throw std::runtime_error("Not writing " + utf8FromPath(sums) + ": its folder is a link");
    std::lock_guard lock(sumsMutex());
    // Other processes (a sync and a download into one folder) rewrite it too: each reads, changes
    // and replaces the whole file, and without this one would drop the lines the other just
    // wrote. The lock lives beside the output folder's ledger, which every writer of these lines has.
    const std::filesystem::path ledgerFolder = hostFolder.parent_path() / kLedgerFolderName;
    std::optional<WaitingFileLock> acrossProcesses;
    std::error_code asked;
    if (std::filesystem::is_directory(ledgerFolder, asked)) acrossProcesses.emplace(ledgerFolder / kSha256SumsLockFileName);
    std::map<std::string, std::string> hashes = readSha256Sums(hostFolder);
    bool changed = false;
    for (const auto& [fileName, hex] : changes) {
        if (hex) {
            std::string& line = hashes[fileName];
            changed = changed || line != *hex;
            line = *hex;
        } else {
            changed = hashes.erase(fileName) != 0 || changed;
        }
    }
    if (!changed) return;
    std::error_code error;
    if (hashes.empty()) {
        std::filesystem::remove(sums, error);
        if (error) throw std::runtime_error("Cannot remove " + utf8FromPath(sums) + ": " + error.message());
        return;
    }
    // A new file of our own beside it, renamed over it: a link planted at either name is
    // replaced, never written through.
    try {
        replaceFileWhole(sums, sha256SumsText(hashes));
    } catch (const std::system_error& problem) {
        throw std::runtime_error("Cannot replace " + utf8FromPath(sums) + ": " + problem.what());
    }
}

void updateSha256Sums(const std::filesystem::path& hostFolder, const std::string& fileName,
                      const std::optional<std::string>& hex) {
    updateSha256Sums(hostFolder, Sha256SumsChanges{{fileName, hex}});
}

}  // namespace dvr
