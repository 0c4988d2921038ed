/*
 * Gives the verifier one read-only view of a package, whether it is a folder or a stored zip.
 * openPackageContents picks the implementation from what the path is. Each implementation builds
 * its list of names once, in its constructor, and afterwards answers read, sha256 and size only
 * for names on that list, so a path that is not listed is never opened. FolderContents keeps plain
 * files apart from links and other non-folder entries; ZipContents keys entries by name and
 * reports compressed ones as odd.
 */
#include "evidence/PackageContents.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "evidence/StoredZip.h"
#include "sync/Sha256.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

class FolderContents final : public PackageContents {
public:
    // The iterator is built without an error_code, so an unreadable folder throws filesystem_error
    // out of this constructor. The default options do not descend through links to folders.
    explicit FolderContents(std::filesystem::path folder) : folder_(std::move(folder)) {
        // Links are listed, never followed: a package's files are its own bytes.
        for (auto it = std::filesystem::recursive_directory_iterator(folder_); it != std::filesystem::recursive_directory_iterator(); ++it) {
            // symlink_status describes the entry itself, so a link to a plain file lands in odd_
            // rather than files_.
            const auto status = it->symlink_status();
            // The generic form uses '/' on every platform, so a file at rec\a.mp4 under the folder
            // is named "rec/a.mp4", the same form zip entry names use.
            const std::string name = utf8FromPath(std::filesystem::relative(it->path(), folder_).generic_u8string());
            if (std::filesystem::is_directory(status)) continue;
            if (std::filesystem::is_regular_file(status))
                files_.push_back(name);
            else
                odd_.push_back(name);
        }
        // Sorting keeps the sorted order files() promises, and the binary searches in read, sha256
        // and size depend on it.
        std::sort(files_.begin(), files_.end());
        std::sort(odd_.begin(), odd_.end());
    }
    std::vector<std::string> files() const override { return files_; }
    std::vector<std::string> oddEntries() const override { return odd_; }
    std::optional<std::string> read(const std::string& path) const override {
        // Only listed plain files pass, so a name such as "../x" or a link's name is refused
        // before anything is opened.
        if (!std::binary_search(files_.begin(), files_.end(), path)) return std::nullopt;
        std::ifstream in(folder_ / pathFromUtf8(path), std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::optional<std::string> sha256(const std::string& path) const override {
        if (!std::binary_search(files_.begin(), files_.end(), path)) return std::nullopt;
        return sha256OfFile(folder_ / pathFromUtf8(path));
    }
    std::optional<std::uint64_t> size(const std::string& path) const override {
        if (!std::binary_search(files_.begin(), files_.end(), path)) return std::nullopt;
        // The error_code overload makes a file removed since the listing yield nothing instead of
        // throwing.
        std::error_code error;
        const auto bytes = std::filesystem::file_size(folder_ / pathFromUtf8(path), error);
        if (error) return std::nullopt;
        return bytes;
    }

private:
    std::filesystem::path folder_;
    std::vector<std::string> files_, odd_;
};

class ZipContents final : public PackageContents {
public:
    explicit ZipContents(const std::filesystem::path& file) : zip_(file) {
        for (const StoredZipEntry& entry : zip_.entries()) {
            if (entry.name.ends_with('/')) continue;  // a folder entry another zip tool may add
            // emplace leaves an existing key alone, so when a name appears twice only its first
            // entry is used.
            byName_.emplace(entry.name, entry);
        }
    }
    // Map order makes these names sorted and unique without a separate sort.
    std::vector<std::string> files() const override {
        std::vector<std::string> names;
        for (const auto& [name, entry] : byName_) names.push_back(name);
        return names;
    }
    std::vector<std::string> oddEntries() const override {
        std::vector<std::string> names;
        for (const auto& [name, entry] : byName_)
            if (entry.method != 0) names.push_back(name);
        return names;
    }
    std::optional<std::string> read(const std::string& path) const override {
        const auto found = byName_.find(path);
        // 64u << 20 is 64 MiB. Larger entries give nothing from read, but sha256 still streams
        // them.
        if (found == byName_.end() || found->second.size > (64u << 20)) return std::nullopt;
        std::string bytes;
        if (!zip_.read(found->second, [&bytes](const char* block, std::size_t length) { bytes.append(block, length); }))
            return std::nullopt;
        return bytes;
    }
    std::optional<std::string> sha256(const std::string& path) const override {
        const auto found = byName_.find(path);
        if (found == byName_.end()) return std::nullopt;
        Sha256Stream hash;
        if (!zip_.read(found->second, [&hash](const char* block, std::size_t length) { hash.add(block, length); }))
            return std::nullopt;
        return hash.hex();
    }
    std::optional<std::uint64_t> size(const std::string& path) const override {
        const auto found = byName_.find(path);
        if (found == byName_.end()) return std::nullopt;
        // The size comes from the entry record, without reading the data.
        return found->second.size;
    }

private:
    StoredZipReader zip_;
    std::map<std::string, StoredZipEntry> byName_;
};

}  // namespace

std::unique_ptr<PackageContents> openPackageContents(const std::filesystem::path& path) {
    std::error_code error;
    // status follows links, so a link to a folder opens as a folder. A missing path reports
    // not_found and reaches the throw below.
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) return std::make_unique<FolderContents>(path);
    if (std::filesystem::is_regular_file(status)) return std::make_unique<ZipContents>(path);
    throw std::runtime_error(utf8FromPath(path) + " is neither a package folder nor a zip file");
}

}  // namespace dvr
