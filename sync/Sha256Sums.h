#pragma once
// The SHA256SUMS file of a host folder: one line "<hex>  <file name>" per complete recording,
// sorted by name, in the format `sha256sum -c` reads. Whoever receives the folder (or one file
// of it, as evidence) can check that each file holds the bytes the DVR gave us.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace dvr {

inline constexpr char kSha256SumsFileName[] = "SHA256SUMS";
/// In the output folder's ledger folder: held while a SHA256SUMS of the folder is rewritten.
inline constexpr char kSha256SumsLockFileName[] = "sha256sums.lock";

/// File name -> hex, as the file's text says it (lines that are not "<64 hex>  <name>" are
/// dropped: a hand edit must not stop us from keeping the rest).
std::map<std::string, std::string> parseSha256Sums(const std::string& text);

/// Whether `text` is a SHA-256 digest as SHA256SUMS holds it: 64 lowercase hex digits.
bool isSha256Hex(const std::string& text);

/// The lines of `hostFolder`'s SHA256SUMS (parseSha256Sums); none when it has no such file or
/// it (or the host folder) is a link.
std::map<std::string, std::string> readSha256Sums(const std::filesystem::path& hostFolder);

/// The file's text: one line per name, sorted, "\n" line ends (as sha256sum writes them).
std::string sha256SumsText(const std::map<std::string, std::string>& hashes);

/// A change to a SHA256SUMS: file name -> its new hex, or nothing to take its line out.
using Sha256SumsChanges = std::map<std::string, std::optional<std::string>>;

/// Sets the lines of `hostFolder`'s SHA256SUMS that `changes` names, all in one rewrite (files
/// of one folder that end together cost one rewrite, not one each); the file is rewritten
/// through a new file and a rename, so a reader never sees half of it, and a link planted at
/// SHA256SUMS is replaced, not written through (a host folder that is a link is refused). A SHA256SUMS left
/// without lines is removed; one the changes leave as it was is not touched. Serialised within
/// the process, and across processes by a lock in the output folder's ledger folder (the host
/// folder's parent's .dvrfetch, when there is one). Throws std::runtime_error naming the file when it cannot be written.
void updateSha256Sums(const std::filesystem::path& hostFolder, const Sha256SumsChanges& changes);

/// Sets `fileName`'s line to `hex`, or takes it out when `hex` is nothing.
void updateSha256Sums(const std::filesystem::path& hostFolder, const std::string& fileName,
                      const std::optional<std::string>& hex);

}  // namespace dvr
