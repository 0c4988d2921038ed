#pragma once
// The login failure as the command line reports it: the dialog's text (which blames the
// network whatever happened) and, on the next line, the reason the SDK gave.

#include <cstdint>
#include <string>

namespace dvr::cli {

/// A short English reason for the login error code the SDK library wrote.
std::string loginErrorReason(std::int32_t code);

/// "无法连接前端主机，请检查网络\n" + "reason: …" (no trailing line end).
std::string loginFailureText(std::int32_t code);

}  // namespace dvr::cli
