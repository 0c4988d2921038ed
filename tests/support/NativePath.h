#pragma once
// A path as the program writes and shows it once the user chose a folder: UTF-8, with the
// system's own separators ('\' on Windows, where the folder picker's '/' become '\').

#include <string>
#include <string_view>

#include "text/Utf8Path.h"

namespace dvr::test {

inline std::string nativePath(std::string_view utf8) { return utf8FromPath(pathFromUtf8(utf8).make_preferred()); }

}  // namespace dvr::test
