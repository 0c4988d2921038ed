#pragma once
// A failed login as both front ends report it: the original dialog's text (which blames the
// network whatever happened) and, on the next line, the reason the library's error code gives
// by that library's own table.

#include <string>

#include "sdk/LoginErrorTable.h"

namespace dvr {

struct QueryResult;

/// Why a query's login failed, short and in English: the DVR not answering when the login was
/// given up on (there is no code then), else what the library's code means by its table.
std::string loginFailureReason(const LoginErrorTable& codes, const QueryResult& result);

/// "无法连接前端主机，请检查网络\n" + "reason: " + loginFailureReason (no trailing line end).
std::string loginFailureText(const LoginErrorTable& codes, const QueryResult& result);

}  // namespace dvr
