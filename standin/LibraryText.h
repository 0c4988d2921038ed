#pragma once
// The texts this library takes and hands out, in the encoding the maker's library uses on
// each system: code page 936 on Windows, UTF-8 elsewhere.

#include <optional>
#include <string>

namespace dvr::standin {

/// A channel name from the DVR (code page 936) as this library hands it on. On Windows as it
/// is, as the maker's does; on Linux in UTF-8, like the file system, cut at a character
/// boundary when longer than its 32-byte slot.
std::string libraryText(const std::string& cp936);

#if defined(_WIN32)
/// On Windows the maker's library takes its texts in code page 936, whatever the system's ANSI
/// code page is, and so do we. Empty for bytes that are not code page 936 text.
std::wstring wideFromCp936(const char* text);

/// An account text as it travels: UTF-8, the simulator's own encoding. Nullopt for bytes that
/// are not code page 936 text.
std::optional<std::string> utf8FromCp936(const char* text);
#endif

}  // namespace dvr::standin
