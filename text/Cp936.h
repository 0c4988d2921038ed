#pragma once
// Conversions between UTF-8 (all text inside the program) and code page 936, the encoding of
// the host list file and of texts exchanged with the DVR SDK. Uses the platform's converter
// (iconv here, the Windows code page functions there).

#include <string>
#include <string_view>
#include <vector>

namespace dvr {

/// Bytes that are not valid code page 936 become U+FFFD; never throws.
std::string cp936ToUtf8(std::string_view bytes);

/// Characters that code page 936 cannot hold become '?'; never throws.
std::string utf8ToCp936(std::string_view text);

/// The characters of a UTF-8 text that code page 936 cannot hold (those utf8ToCp936 would turn
/// into '?'), each once, in the order they first appear; empty when it holds them all. Bytes
/// that are not UTF-8 are shown as U+FFFD.
std::vector<std::string> charactersNotInCp936(std::string_view text);

/// The length of `bytes` without a lead byte at their very end whose second byte is missing
/// (what a fixed-width field's end leaves of a cut double-byte character). Pairs are counted
/// from the start, because a second byte can look like a lead byte on its own.
std::size_t cp936CompleteLength(std::string_view bytes);

}  // namespace dvr
