#pragma once
// The host list file (IPAddress.dat): the grid's data-stream format, read and written without
// any window toolkit so that the dialog, the command-line front end and the demo share it.
//
// Layout, all integers 32-bit little-endian signed, texts code page 936 without terminator:
//   marker -1, row count N, N row records.
//   row record: header size (24), image index, selected-image index, state index, user data,
//               child count, text count; then per text its length and bytes; then the children.
// Older files start with the row count itself (zero or more) and give each text length in one
// unsigned byte; we read them and always write the marker layout.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/HostRow.h"

namespace dvr {

/// Any failure to read or write the host file. The texts for the common cases are the ones the
/// original program showed: "Cannot open file <name>", "Cannot create file <name>",
/// "Stream read error" (the file ends early), "Stream write error".
class HostFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char kDefaultHostFileName[] = "IPAddress.dat";

/// Size of the six header fields of a row record; a larger header is read and its extra bytes
/// dropped, a smaller one is rejected.
inline constexpr std::int32_t kHostRowHeaderSize = 24;

/// Rows nested deeper than this are refused: a hostile file must not exhaust the stack.
inline constexpr int kMaxHostRowDepth = 256;

/// The largest host file we load. A real list of a few thousand hosts takes well under 1 MB;
/// a larger file is refused before anything is parsed.
inline constexpr std::size_t kMaxHostFileSize = 16 * 1024 * 1024;

/// Appends the rows held in `bytes` to `rows`. A row is appended once its header and texts are
/// read, and its children are then read into it, so when the data ends early (HostFileError)
/// `rows` keeps everything read before that point. Nothing is allocated from a count or a
/// length the remaining bytes cannot hold, so the rows take at most a few times the bytes'
/// size. A negative row, text or child count reads nothing for it.
void parseHostList(std::string_view bytes, std::vector<HostRow>& rows);

/// The bytes of a host file holding `rows`, in the marker layout.
std::string serializeHostList(const std::vector<HostRow>& rows);

/// True when `file` names an existing file (not a folder): only then is there a list to load.
bool hostFileExists(const std::filesystem::path& file);

/// The whole content of `file`; throws HostFileError("Cannot open file <name>"), or one naming
/// the file and the limit when it is larger than kMaxHostFileSize.
std::string readHostFileBytes(const std::filesystem::path& file);

/// Replaces `rows` by the rows of `file`. When the file cannot be opened, `rows` is untouched;
/// when it is cut short or corrupt, `rows` keeps the rows read before the error. Throws
/// HostFileError.
void loadHostFile(const std::filesystem::path& file, std::vector<HostRow>& rows);

/// The rows of `file`; throws HostFileError.
std::vector<HostRow> loadHostFile(const std::filesystem::path& file);

/// Writes `rows` to `file`. The list goes to a new file beside it that then replaces the old
/// one, so a save that fails half-way leaves the previous list intact. Throws HostFileError.
void saveHostFile(const std::filesystem::path& file, const std::vector<HostRow>& rows);

/// Writes a host file holding just these addresses, as top-level rows the dialog would add.
void saveHostAddresses(const std::filesystem::path& file, const std::vector<std::string>& addresses);

}  // namespace dvr
