#pragma once
// A failed login as both front ends report it: the original dialog's text (which blames the
// network whatever happened) and, on the next line, the reason the library's error code gives
// by that library's own table.

#include <cstdint>
#include <string>

#include "sdk/LoginErrorTable.h"

namespace dvr {

/// "无法连接前端主机，请检查网络\n" + "reason: …" (no trailing line end).
std::string loginFailureText(const LoginErrorTable& codes, std::int32_t code);

}  // namespace dvr
