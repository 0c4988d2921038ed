#pragma once
// The escaping of keys and values in the INI files QSettings writes, so that the desktop
// program's QSettings and our own reader share one file byte for byte:
//
//   keys    '/' is written as '\', [A-Za-z0-9_.-] as they are, any other character up to
//           U+00FF as %XX, anything above as %UXXXX (one per UTF-16 unit)
//   values  UTF-8 as it is; '"' and '\' escaped with '\'; control characters as \a \b \f \n
//           \r \t \v or \xHEX (a hex digit right after a \x escape is escaped too, since the
//           reader takes every hex digit that follows); the whole value in quotes when it holds
//           ';' ',' '=' or starts or ends with a space; a leading '@' doubled (QSettings gives
//           '@' values a meaning of their own: "@ByteArray(...)", "@Variant(...)")
//
// Reading is as lenient as QSettings where the text still has one meaning, and refuses what
// would silently become something else for us: a list (an unquoted ','), a stored non-text
// value, a broken escape in a key.

#include <stdexcept>
#include <string>
#include <string_view>

namespace dvr {

/// A key or value the reader cannot take; the text says why, without the value itself (it
/// may be a password).
class IniSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A key path ("accounts/10.0.0.5/user") as written in the file ("accounts\10.0.0.5\user").
std::string escapeIniKey(std::string_view key);
/// The key path back; throws IniSyntaxError for a '%' that is not followed by a valid escape.
std::string unescapeIniKey(std::string_view written);

/// A UTF-8 text as the value part of a line.
std::string escapeIniValue(std::string_view text);
/// The text of a value part (everything after the '=', comment included); throws
/// IniSyntaxError for what is not one text.
std::string unescapeIniValue(std::string_view written);

}  // namespace dvr
