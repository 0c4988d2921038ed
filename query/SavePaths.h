#pragma once
// Where downloaded recordings go: the host's folder under the output folder, one file per
// recording named from the channel and its start time, never two of one job on one path, and
// never outside the chosen folder whatever a DVR calls its channels.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dvr {

/// Makes `text` a single path component: separators, control characters and, on Windows, the
/// characters Windows refuses in names become '_'. Everything else stays as it is.
std::string pathComponent(std::string_view text);

/// The host's folder name: dots become '_' (192.168.0.22 -> 192_168_0_22), then pathComponent.
std::string hostTag(std::string_view address);

/// The platform's path separator: "/" here, "\" on Windows.
std::string_view pathSeparator();

/// `directory` with the platform separator appended unless it already ends with one.
std::string withTrailingSeparator(std::string directory);

/// Creates one directory level; the result is ignored (it may exist already, or fail).
void createDirectoryIgnoringErrors(std::string_view utf8Path);

/// Makes sure recordings can be written into `utf8Path`: creates it with its parents and
/// writes and removes a probe file there. Nullopt when it can; else what stands in the way,
/// naming the folder and the cause ("a file is in the way", "read-only file system", …).
std::optional<std::string> prepareOutputFolder(std::string_view utf8Path);

/// The save paths of one job. A path already taken gets " (2)", " (3)", … before the
/// extension, so no download ever overwrites another of the same job. The book only looks at
/// the job's own list of names (reserved up front, so the texts never move).
class SavePathBook {
public:
    explicit SavePathBook(std::size_t files);

    /// Appends the first free path for `stem` to `names`.
    void claim(const std::string& stem, std::vector<std::string>& names);

private:
    struct PathHash {
        std::size_t operator()(std::string_view path) const;
    };
    struct PathEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };
    std::unordered_set<std::string_view, PathHash, PathEqual> taken_;
};

}  // namespace dvr
