#pragma once
// The files of a package as the verifier sees them, whether it is a folder or a zip: their
// names, the small ones' bytes and the recordings' SHA-256, so one check serves both.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dvr {

class PackageContents {
public:
    virtual ~PackageContents() = default;
    /// Every file's path in the package, '/' between components, sorted. Links and other
    /// things that are not plain files are listed too (they are reported, never followed).
    virtual std::vector<std::string> files() const = 0;
    /// The paths of entries that are not plain files (links, devices).
    virtual std::vector<std::string> oddEntries() const = 0;
    /// A small file's bytes; nothing when it is not there or cannot be read.
    virtual std::optional<std::string> read(const std::string& path) const = 0;
    /// A file's SHA-256; nothing when it is not there or cannot be read whole.
    virtual std::optional<std::string> sha256(const std::string& path) const = 0;
    /// A file's size in bytes; nothing when it is not there.
    virtual std::optional<std::uint64_t> size(const std::string& path) const = 0;
};

/// The contents of the package at `path`: a zip when it is a file, else a folder. Throws
/// std::runtime_error when it is neither or the zip cannot be read.
std::unique_ptr<PackageContents> openPackageContents(const std::filesystem::path& path);

}  // namespace dvr
