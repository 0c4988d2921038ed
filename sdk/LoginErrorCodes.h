#pragma once
// What the stand-in library's login writes to its error out-parameter when it returns 0. The
// positive codes are the simulated DVR's own refusals, handed on as they came; the negative
// ones are what the library found before any answer. Another library has its own codes: what
// these mean is the stand-in's table (sdk/LoginErrorTable.h), not every library's.

#include <cstdint>

namespace dvr {

namespace login_error {
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kBadVersion = 1;      // the DVR speaks another protocol version
inline constexpr std::int32_t kWrongAccount = 2;    // user name or password not accepted
inline constexpr std::int32_t kRefused = 3;         // the DVR refused this login
inline constexpr std::int32_t kUnusable = -1;       // arguments or an answer that made no sense
inline constexpr std::int32_t kNoAnswer = -2;       // connected, but no answer in time
inline constexpr std::int32_t kConnectFailed = -3;  // no connection (address, port, network)
}  // namespace login_error

}  // namespace dvr
