#pragma once
// A failed login as both front ends report it: the original dialog's text (which blames the
// network whatever happened) and, on the next line, the reason the SDK's error code gives.

#include <cstdint>
#include <string>

namespace dvr {

/// A short English reason for the login error code the SDK library wrote.
std::string loginErrorReason(std::int32_t code);

/// "无法连接前端主机，请检查网络\n" + "reason: …" (no trailing line end).
std::string loginFailureText(std::int32_t code);

}  // namespace dvr
