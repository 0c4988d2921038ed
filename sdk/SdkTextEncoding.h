#pragma once
// The encoding of the texts an SDK library takes and gives back (login address, user and
// password, save paths, channel names). Inside the program every text is UTF-8; the binding
// converts at the library's edge, so no caller ever has to.
//
// The maker's Windows library speaks code page 936. The stand-in library on Linux speaks UTF-8
// (its save paths go to the file system as they are), so that is the default there; a library
// built for another encoding is chosen with the `sdk/encoding` setting.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvr {

enum class SdkTextEncoding { Utf8, Cp936 };

/// Code page 936 on Windows, UTF-8 elsewhere.
SdkTextEncoding defaultSdkTextEncoding();

/// "utf-8" / "cp936" (also "gbk", "936"), case-insensitive; nullopt for anything else.
std::optional<SdkTextEncoding> parseSdkTextEncoding(std::string_view name);
std::string sdkTextEncodingName(SdkTextEncoding encoding);

/// A UTF-8 text as the library takes it. Characters code page 936 cannot hold become '?'.
std::string toSdkText(std::string_view utf8, SdkTextEncoding encoding);
/// The characters of a UTF-8 text that `encoding` cannot hold, each once (none for UTF-8).
std::vector<std::string> charactersNotIn(std::string_view utf8, SdkTextEncoding encoding);
/// A text the library gave back, as UTF-8; bytes that are not valid become U+FFFD.
std::string fromSdkText(std::string_view bytes, SdkTextEncoding encoding);

/// `bytes` without a character that their end cuts in two. A library fills a fixed-width field
/// (a channel name's 32 bytes) byte by byte, so a long name can end in the first half of a
/// double-byte character; decoded as it is, that half becomes U+FFFD, which no save path on a
/// code page 936 system can hold.
std::string_view withoutCutCharacter(std::string_view bytes, SdkTextEncoding encoding);

/// A text from a fixed-width field of the library's records, as UTF-8: a character the field's
/// end cut in two is dropped, the rest decoded as fromSdkText does.
std::string fromSdkFieldText(std::string_view bytes, SdkTextEncoding encoding);

}  // namespace dvr
